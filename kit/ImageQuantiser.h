// Reduces a picture to the colours a 4- or 8-bit palette holds, through libimagequant.
#pragma once

#include <cstdint>
#include <string>

// rgba: width * height * 4 bytes. Every pixel's colour is replaced by its palette entry's, so
// that the picture then has at most `colours` colours; alpha is left as it is (the stored
// pictures keep it in a plane of its own). `dither` spreads the error (Floyd-Steinberg).
bool QuantiseColours(int width, int height, uint8_t* rgba, int colours, bool dither, std::string* error);

// Distinct RGB colours, counting no further than limit + 1.
int CountColours(int width, int height, const uint8_t* rgba, int limit);
