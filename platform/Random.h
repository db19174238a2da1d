// The game's one pseudo-random generator: the story's Random and deck commands and the screens'
// random voice picks all draw from it. Results are 0..32767 whatever the C library's own
// rand() gives, so stories see the same range everywhere.
#pragma once

#include <cstdint>

inline constexpr int32_t kRandomMax = 32767;

void SeedRandom(uint32_t seed);
// The next number, 0..kRandomMax.
int32_t NextRandom();
