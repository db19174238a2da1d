#include "platform/Random.h"

namespace {

uint32_t g_state = 1;   // the generator's state before any seed, as a fresh C library has it

}  // namespace

void SeedRandom(uint32_t seed) { g_state = seed; }

int32_t NextRandom()
{
    // the classic linear congruential step; the top fifteen bits of the low word are the result
    g_state = g_state * 1103515245u + 12345u;
    return static_cast<int32_t>((g_state >> 16) & 0x7FFFu);
}
