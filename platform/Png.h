// PNG files (frame captures, the kit's picture converter).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CPngImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;   // width * height * 4, rows top to bottom
};

bool WritePngRgb(const std::string& path, int width, int height, const uint8_t* rgb, std::string* error = nullptr);
bool WritePngRgba(const std::string& path, const CPngImage& image, std::string* error = nullptr);
bool ReadPng(const std::string& path, CPngImage& image, std::string* error = nullptr);

class CPixelSurface;
// A surface's pixels as RGB rows (what the frame capture writes).
std::vector<uint8_t> SurfaceToRgb(const CPixelSurface& surface);
