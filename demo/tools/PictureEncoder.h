// The picture members of graphic.arc: "BM", "CM" and "AM" bytes from top-first pixel rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CPictureData {
    int width = 0, height = 0;
    int bitsPerPixel = 24;          // 8 (palette) or 24
    std::vector<uint8_t> palette;   // 8 bits: up to 256 entries of r, g, b
    std::vector<uint8_t> pixels;    // rows top first: 24 bits r, g, b per pixel; 8 bits one index
    std::vector<uint8_t> alpha;     // AM: one 0..255 value per pixel, rows top first
};

bool EncodeBM(const CPictureData& d, std::string& out, std::string* error);
bool EncodeCM(const CPictureData& d, std::string& out, std::string* error);
bool EncodeAM(const CPictureData& d, std::string& out, std::string* error);
