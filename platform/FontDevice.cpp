#include "platform/Fonts.h"

std::unique_ptr<CFontDevice> CreateFontDevice() { return std::make_unique<CFontDevice>(); }
