// The run-length unpacker on any data: byte 0 picks the unit, bytes 1-4 the stored size and
// bytes 5-6 the capacity; it never writes past the capacity or reads past the data.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "resource/ImageFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 7)
        return 0;
    static const int kBits[8] = {4, 8, 16, 24, 32, 0, 1, 15};
    const int unit = RunUnit(kBits[data[0] & 7]);
    const uint32_t stored = Le32(data + 1);
    const size_t capacity = Le16(data + 5);
    // exact-size heap copies so any overrun is seen
    std::vector<uint8_t> src(data + 7, data + size);
    std::unique_ptr<uint8_t[]> out(new uint8_t[capacity ? capacity : 1]);
    size_t taken = 0;
    const int64_t n = UnpackRuns(src.data(), src.size(), stored, unit, out.get(), capacity, &taken);
    if (n > int64_t(capacity) || (n >= 0 && taken > src.size()))
        std::abort();
    return 0;
}
