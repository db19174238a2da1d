// Writes the pictures the readers take ("BM", "CM", "AM") from 8-bit RGBA pixels: the kit's
// picture converter and the fixture writer of the tests and the demo build.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "resource/ImageFormat.h"

struct ImageEncodeOptions {
    int kind = kImageCM;      // kImageBM, kImageCM or kImageAM
    int bits = 24;            // 4, 8 (palette built from the colours), 16 (5-6-5), 24, 32
    bool raw = false;         // "CM"/"AM": store the data unpacked
    bool packedRows = false;  // "CM"/"AM": rows without their padding to 4 bytes
    int alphaLevels = 256;    // "AM": 17 (values 0..16) or 256
    bool keepHiddenColour = false;   // "AM": keep the colour under full transparency (tests of the check)
};

// "AM": makes black every pixel that the stored alpha makes fully transparent (with 17 levels
// that includes the faintest edge pixels). A character's move keys its copy on black, so a
// colour left there would show.
void BlackUnderTransparency(int width, int height, uint8_t* rgba, int alphaLevels);

// rgba: width * height * 4 bytes, rows top to bottom. False with *error set when the picture
// cannot be written in the form asked for (too many colours for 4 bits, a side beyond 65535
// for "CM"/"AM", a bad option).
bool EncodeImage(int width, int height, const uint8_t* rgba, const ImageEncodeOptions& options, std::string* out,
                 std::string* error = nullptr);

// Run-length packing in units of `unit` bytes (length must be a whole number of units):
// runs of equal units as 0x80 + count, the rest as literal groups of up to 127 units.
std::string PackRuns(const uint8_t* data, size_t length, int unit);

// The pieces, for tests that build damaged or unusual pictures by hand.
struct EncodedPlanes {
    std::vector<uint8_t> palette;   // 4-byte entries (blue, green, red, 0), or the three masks
    std::vector<uint8_t> rows;      // bottom row first, padded to 4 bytes
    int bits = 24;
};
bool BuildPlanes(int width, int height, const uint8_t* rgba, int bits, EncodedPlanes* planes, std::string* error);
