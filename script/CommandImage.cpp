// Image and screen commands (category 10, except the layer commands 10/6..10/10).
#include "script/Script.h"
#include "script/ScriptFormat.h"

// Layer commands and those for the whole screen are handled first and return. What is left works
// on a declared image, found by its identifier, whose entry gives the slot, position and
// transparency. An argument that cannot be read ends the command before anything is drawn.
void CScript::_CmdImage(int32_t sub)
{
    switch (sub) {
    case 6: _CreatLayer(); return;
    case 7: _DrawLayer(); return;
    case 8: _SetDrawPoint(); return;
    case 9: _SetDrawRect(); return;
    case 10: _DeleteLayer(); return;
    default: break;
    }

    int32_t k = 0, a = 0, b = 0, c = 0;
    switch (sub) {
    case 15:
        if (_ArgInt(1, k)) {
            _ScrSetTransitionKind(k);
        }
        return;
    case 17:
    case 18:
    case 19:
    case 20:
        if (_ArgInt(1, k)) {
            _ScrSetTransitionKind(k);
            // Commands 17 to 20 become fades 1 to 4.
            _ScrFade(sub - 16);
        }
        return;
    case 22:
        _ScrFreeze();
        return;
    case 23:
        if (_ArgInt(1, k)) {
            _ScrUnfreeze(k);
        }
        return;
    case 24:
        if (_ArgInt(1, a) && _ArgInt(2, b) && _ArgInt(3, c) && _ArgInt(4, k)) {
            _ScrMoveChar(a, b, c, k);
        }
        return;
    case 25: {
        int32_t p[4];
        if (_ArgInt(1, p[0]) && _ArgInt(2, p[1]) && _ArgInt(3, p[2]) && _ArgInt(4, p[3])) {
            _ScrSetNextParams(p[0], p[1], p[2], p[3]);
        }
        return;
    }
    case 27:
    case 29: {
        const char* name = nullptr;
        if (_ArgStr(1, name) && _CheckPictureFits(0, name, true, sub)) {
            _ScrReloadBackground(name, sub == 27 ? 1 : 2);
        }
        return;
    }
    case 28:
    case 30:
        if (_ArgInt(1, a)) {
            // A zero argument gives tone 0 with either command; otherwise 28 gives 1 and 30 gives
            // 2, the same numbers that 27 and 29 pass with a new background.
            _ScrSetBackgroundTone(a != 0 ? (sub == 28 ? 1 : 2) : 0);
        }
        return;
    case 31:
        if (_ArgInt(1, a) && _ArgInt(2, k)) {
            _ScrFilterRedraw(a, k);
        }
        return;
    case 32:
        _ScrDeleteFilterLayer();
        return;
    default:
        break;
    }

    // the rest name a declared image by its identifier
    if (sub < 0 || sub > 26) {
        return;
    }
    const char* id = nullptr;
    if (!_ArgStr(1, id)) {
        return;
    }
    // 12, 13, 14 and 16 do the work of 4, 5, 11 and 1, but set a transition kind first.
    bool takesKind = sub == 12 || sub == 13 || sub == 14 || sub == 16 || sub == 21 || sub == 26;
    if (takesKind && !_ArgInt(2, k)) {
        return;
    }
    int32_t cg = -1;
    if (sub == 21 && !_ArgInt(3, cg)) {
        return;
    }
    // An undeclared identifier is passed over silently, and the transition kind stays as it was.
    const ScriptImageEntry* e = FindImage(id);
    if (!e) {
        return;
    }
    if (takesKind) {
        // Comes before the picture check, so the kind changes even if the picture is then refused.
        _ScrSetTransitionKind(k);
    }
    std::string name = e->ImageName();
    int slot = e->slot;
    bool key = e->transparent == 1;
    const bool loads = sub == 0 || sub == 4 || sub == 12, replaces = sub == 11 || sub == 14 || sub == 21 || sub == 26;
    // Only commands that bring in a picture are checked; showing, hiding and destroying go
    // straight on.
    if ((loads || replaces) && !_CheckPictureFits(slot, name.c_str(), replaces, sub)) {
        return;
    }
    switch (sub) {
    case 0: _ScrCreateLayer(slot, name.c_str(), false, e->x, e->y, key); break;
    case 1:
    case 16: _ScrShowLayer(slot, true); break;
    case 2: _ScrShowLayer(slot, false); break;
    case 3:
        _ScrDestroySlot(slot);
        _MarkAllDirty();
        break;
    case 4:
    case 12: _ScrCreateLayer(slot, name.c_str(), true, e->x, e->y, key); break;
    case 5:
    case 13:
        // The layer is hidden before its slot is destroyed, while command 3 destroys it directly
        // and marks everything dirty.
        _ScrShowLayer(slot, false);
        _ScrDestroySlot(slot);
        break;
    case 11:
    case 14:
    case 21:
        _ScrChangeLayer(slot, name.c_str(), e->x, e->y, key, false);
        // Pictures 0 to 57 are recorded as seen; another number, such as -1, changes the layer
        // without recording anything.
        if (sub == 21 && cg >= 0 && cg < 58) {
            _SaveSeePicture(cg);
        }
        break;
    case 26: _ScrChangeLayer(slot, name.c_str(), e->x, e->y, key, true); break;
    default: break;
    }
}
