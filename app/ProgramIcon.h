// The program's icon, drawn in code: a small tambourine (a round wooden frame with a drum skin and
// pairs of metal jingles set into the rim) on a transparent ground.
#pragma once

#include <cstdint>
#include <vector>

constexpr int kProgramIconSize = 64;

// kProgramIconSize x kProgramIconSize pixels, 4 bytes each (R, G, B, A, straight alpha), rows top
// to bottom. Drawn once; the same bytes every time.
const std::vector<uint8_t>& ProgramIconPixels();
// The same picture drawn at size x size pixels, in the same layout (the installed icons).
std::vector<uint8_t> DrawProgramIcon(int size);
