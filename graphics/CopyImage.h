// Copying a decoded picture (a device-independent bitmap: header, palette or masks, bottom-up
// rows padded to 4 bytes) onto a surface in the surface's own pixel format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "resource/ImageReader.h"

class CPixelSurface;

// 16-bit pixels with colour masks widened to 24-bit blue, green, red rows (padded to 4): each
// channel is (pixel & mask) >> shift << (3 for a 5-bit mask, else 2), the top bits not
// replicated into the low ones. Rows keep their bottom-up order.
std::vector<uint8_t> ExpandDib16To24(const uint8_t* bits, int width, int height, uint32_t rMask, uint32_t gMask,
                                     uint32_t bMask);

// The picture as 8-bit red, green, blue rows, top row first (what the stretched copy reads).
// False when the header or the buffers do not describe a picture this copy supports.
bool DibToRgb(const uint8_t* info, size_t infoSize, const uint8_t* bits, size_t bitsSize, std::vector<uint8_t>& rgb,
              int* width, int* height);

// Copies the picture 1:1 onto (0, 0) of the surface, converting to its format as the
// display's stretched copy does, kCopyBandRows rows at a time. False when a step fails.
constexpr int kCopyBandRows = 64;
bool CopyImageToSurface(CPixelSurface* surface, const uint8_t* info, size_t infoSize, const uint8_t* bits,
                        size_t bitsSize);
bool CopyImageToSurface(CPixelSurface* surface, const DecodedPicture& picture);
