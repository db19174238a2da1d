// Glyphs: a face by name and cell size, drawn into a surface. (Filled in by the text layer.)
#pragma once

#include <memory>

class CFontDevice {
public:
    virtual ~CFontDevice() = default;
};

std::unique_ptr<CFontDevice> CreateFontDevice();
