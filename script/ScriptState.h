// Byte layout of the saved-state record (556 bytes) that CScript keeps twice: the live values
// and the snapshot taken at the last page or text command. Save files store it as it lies.
#pragma once

#include <cstddef>

namespace state {
constexpr size_t kSize = 556;
constexpr size_t kYear = 0;            // 2 bytes
constexpr size_t kMonth = 2, kDay = 3, kHour = 4, kMinute = 5;
constexpr size_t kGameDayTens = 6, kGameDayUnits = 7, kGameDayIndex = 8;
constexpr size_t kName = 9;            // 17
constexpr size_t kGaugeFrame = 26;
constexpr size_t kVoice = 27;          // 17
constexpr size_t kMusic = 45;          // 17
constexpr size_t kLoopSe1 = 62;        // 17
constexpr size_t kLoopSe2 = 79;        // 17
constexpr size_t kNameWidth = 17;
constexpr size_t kSubstate = 96;       // int32
constexpr size_t kWindowShown = 100, kPanelShown = 101;
constexpr size_t kTransitionKind = 102;   // int32
constexpr size_t kRegisters = 106;     // 16 x int32
constexpr size_t kSlotX = 170, kSlotY = 218, kSlotTone = 266;   // 12 x int32 each
constexpr size_t kSlotVisible = 314, kSlotColourKey = 326;      // 12 bytes each
constexpr size_t kSlotImage = 338;     // 12 x 17
constexpr size_t kFilterMask = 542;    // int32
constexpr size_t kFontIndex = 546;     // int32
constexpr size_t kTextColour = 550, kNameColour = 553;          // R, G, B
constexpr int kSnapshotSlots = 5;      // slots 0..4 are recorded
}  // namespace state
