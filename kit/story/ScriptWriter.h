// Writes .sct files and read-marks files from their parts. Used by the compiler and by tests
// that need a hand-made script as a fixture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "script/ScriptFormat.h"

struct SctBlock {
    std::string name;
    bool keepLoaded = false;
    std::vector<uint8_t> code;   // the whole block: instructions, variable region, constants
    uint32_t varOffset = 0;
    uint32_t varSize = 0;
    std::vector<uint32_t> pagePositions;   // new-page command positions, for the read marks
};

struct SctImage {
    std::vector<sct::SoundEntry> sounds;
    std::vector<sct::ImageEntry> images;
    std::vector<uint8_t> globals;   // initial global area; empty = none
    uint32_t savedOffset = 0;
    uint32_t savedSize = 0;
    std::vector<SctBlock> blocks;   // block 0 is the entry block
};

// Header, chunks 0, 1, 3, global area, then each block's code in table order.
// Returns false (and leaves out empty) when a name does not fit its field.
bool WriteSct(const SctImage& image, std::vector<uint8_t>& out, std::string* error = nullptr);

// The read-marks table (the content of the file "at"): every block, its new-page positions in
// ascending order, all unread; atSize is the table's own size.
std::vector<uint8_t> WriteReadMarks(const std::vector<SctBlock>& blocks);
