// The layer commands 10/6..10/10: work on the compositor's slots directly, with checks that
// name the command in their reports.
#include <cstdio>

#include "graphics/Screen.h"
#include "resource/ImageFormat.h"
#include "script/Script.h"
#include "script/ScriptFormat.h"
#include "script/ScriptText.h"

namespace {
// Carries out the script commands that create, draw, move, cut and delete picture layers in slots
// 0..11. Each command reads its slot number, passes it through the check functions and only then
// calls the compositor. A failed check reports the slot and the command's name, calls ScriptError
// and returns false, upon which the command gives up. The range check has to come first, since the
// other checks and the compositor calls take the slot as it is.
constexpr int kSlots = 12;
}

bool CScript::_CheckSlotRange(int32_t slot, const char* command)
{
    if (slot >= 0 && slot < kSlots) {
        return true;
    }
    char first[256], second[64];
    std::snprintf(first, sizeof first, kTextBadLayer, slot);
    std::snprintf(second, sizeof second, kTextId, command);
    ReportError(first, second);
    ScriptError();
    return false;
}

// For commands that need an existing layer. The slot must have passed _CheckSlotRange, as it is
// not tested again here.
bool CScript::_CheckSlotUsed(int32_t slot, const char* command)
{
    if (_ScrSlotUsed(slot)) {
        return true;
    }
    char first[256], second[64];
    std::snprintf(first, sizeof first, kTextUnused, slot);
    std::snprintf(second, sizeof second, kTextId, command);
    ReportError(first, second);
    ScriptError();
    return false;
}

// The counterpart of _CheckSlotUsed, for creating a layer. Its report has a third line, so that
// both the slot's present content and the refused command are named.
bool CScript::_CheckSlotFree(int32_t slot, const char* command)
{
    if (!_ScrSlotUsed(slot)) {
        return true;
    }
    char first[256], second[64], third[64];
    std::snprintf(first, sizeof first, kTextInUse, slot);
    std::string previous = _ScrSlotImageName(slot);
    // A layer without an image name gets a fixed text in place of the name.
    if (previous.empty()) {
        std::snprintf(second, sizeof second, "%s", kTextPrevSystem);
    } else {
        std::snprintf(second, sizeof second, kTextPrevId, previous.c_str());
    }
    std::snprintf(third, sizeof third, kTextNextId, command);
    ReportError(first, second, third);
    ScriptError();
    return false;
}

// Returns true not only when the picture fits but also when there is nothing to judge: no screen,
// a slot out of range, or a slot whose use does not match `replacing`. An empty slot 3 with
// replacing = true, for instance, passes unmeasured. The range tests stand before layers[slot] to
// keep the index inside the table.
bool CScript::_CheckPictureFits(int32_t slot, const char* name, bool replacing, int32_t sub)
{
    // only a load that takes place is measured: an unused slot is not changed, a used one not made
    if (!g_screen || slot < 0 || slot >= kSlots || (g_screen->layers[slot] != nullptr) != replacing ||
        g_screen->PictureFits(slot, name)) {
        return true;
    }
    // The name for the report is looked up from the sub number; an unknown one gives an empty
    // name.
    const sct::CommandInfo* command = sct::FindCommand(10, sub);
    char first[256], second[64];
    std::snprintf(first, sizeof first, kTextLayersFull, slot);
    std::snprintf(second, sizeof second, kTextId, command ? command->name : "");
    ReportError(first, second);
    ScriptError();
    return false;
}

// Slots outside 0..11 are refused with the range message by every layer command: the slot
// indexes the compositor's table.
void CScript::_CreatLayer()
{
    static constexpr const char* kName = "CreatLayer";
    int32_t slot = 0, w = 0, h = 0;
    // The chain stops at the first failure, so at most one error is reported and an occupied slot
    // is refused before the size is read.
    if (!_ArgInt(1, slot) || !_CheckSlotRange(slot, kName) || !_CheckSlotFree(slot, kName)) {
        return;
    }
    if (!_ArgInt(2, w) || !_ArgInt(3, h)) {
        return;
    }
    // the layers share one budget: the layer that would outgrow it is refused as a script error
    // (a layer beyond a picture's sides gets no surface at all and takes nothing from it)
    if (w > 0 && h > 0 && w <= kMaxImageSide && h <= kMaxImageSide && g_screen &&
        g_screen->LayerBytes() + int64_t(w) * h * 4 > kMaxLayerBytes) {
        // A 640 by 480 layer counts as 640 * 480 * 4 = 1,228,800 bytes. The product is formed in
        // 64 bits, so large sides cannot overflow it, and a layer that exactly fills the budget is
        // still accepted.
        char first[256], second[64];
        std::snprintf(first, sizeof first, kTextLayersFull, slot);
        std::snprintf(second, sizeof second, kTextId, kName);
        ReportError(first, second);
        ScriptError();
        return;
    }
    _ScrCreateBlankLayer(slot, w, h);
}

void CScript::_DrawLayer()
{
    static constexpr const char* kName = "DrawLayer";
    int32_t src = 0, dst = 0;
    // Both slot numbers, arguments 1 and 4, are read ahead of the rest so that the slots are
    // checked before the coordinates are looked at.
    if (!_ArgInt(1, src) || !_ArgInt(4, dst)) {
        return;
    }
    // The target is checked before the source; when both are bad, only the target is reported.
    if (!_CheckSlotRange(dst, kName) || !_CheckSlotUsed(dst, kName) || !_CheckSlotRange(src, kName) ||
        !_CheckSlotUsed(src, kName)) {
        return;
    }
    int32_t x = 0, y = 0, l = 0, t = 0, r = 0, b = 0;
    if (_ArgInt(2, x) && _ArgInt(3, y) && _ArgInt(5, l) && _ArgInt(6, t) && _ArgInt(7, r) && _ArgInt(8, b)) {
        _ScrDrawLayer(src, x, y, dst, l, t, r, b);
    }
}

void CScript::_SetDrawPoint()
{
    static constexpr const char* kName = "SetDrawPoint";
    int32_t slot = 0, x = 0, y = 0;
    if (!_ArgInt(1, slot) || !_CheckSlotRange(slot, kName) || !_CheckSlotUsed(slot, kName)) {
        return;
    }
    if (_ArgInt(2, x) && _ArgInt(3, y)) {
        _ScrSetLayerPosition(slot, x, y);
        // The whole screen is marked for redrawing, not just the old and new places of the layer.
        _MarkAllDirty();
    }
}

void CScript::_SetDrawRect()
{
    static constexpr const char* kName = "SetDrawRect";
    int32_t slot = 0, v[6] = {};
    if (!_ArgInt(1, slot) || !_CheckSlotRange(slot, kName) || !_CheckSlotUsed(slot, kName)) {
        return;
    }
    // Arguments 2..7 are gathered first, so a missing one leaves the layer's piece unchanged
    // rather than half set.
    for (int i = 0; i < 6; ++i) {
        if (!_ArgInt(2 + i, v[i])) {
            return;
        }
    }
    _ScrSetPiece(slot, v[0], v[1], v[2], v[3], v[4], v[5]);
}

void CScript::_DeleteLayer()
{
    static constexpr const char* kName = "DeleteLayer";
    int32_t slot = 0;
    if (!_ArgInt(1, slot) || !_CheckSlotRange(slot, kName) || !_CheckSlotUsed(slot, kName)) {
        return;
    }
    // The layer is taken off the screen before its slot is destroyed.
    _ScrShowLayer(slot, false);
    _ScrDestroySlot(slot);
}
