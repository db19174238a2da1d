// Any bytes given to the disassembler: faults are listed, nothing is read out of bounds.
#include <cstdint>
#include <vector>

#include "kit/story/StoryCompiler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    DisassembleScript(bytes);
    return 0;
}
