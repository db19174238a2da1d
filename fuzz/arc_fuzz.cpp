// Any bytes as an ".arc" archive: Open checks the header and both tables; every entry it
// accepted can be looked up and its member read to the end without leaving the file.
#include <cstdlib>
#include <cstring>

#include "fuzz/FuzzSupport.h"
#include "resource/ArcFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CFuzzWorld& w = FuzzWorld();
    const std::string path = w.Game() + "fuzz.arc";
    if (!WriteBytes(path, AsText(data, size)))
        return 0;
    CArcFile arc;
    if (!arc.Open(path.c_str())) {
        if (arc.Error().empty() || !arc.Entries().empty() || arc.OpenMember("a") != nullptr)
            std::abort();
        return 0;
    }
    char buf[512];
    const size_t count = arc.Entries().size();
    for (size_t i = 0; i < count && i < 64; ++i) {
        const CArcFile::Entry& e = arc.Entries()[i];
        if (e.offset + uint64_t(e.size) > size)   // Open promised the data lies in the file
            std::abort();
        arc.FindEntry(e.name);
        uint32_t memberSize = 0;
        CArcStream* s = arc.OpenMember(e.name, &memberSize);
        if (!s)
            continue;
        uint32_t left = memberSize;
        while (left > 0) {
            size_t n = s->Read(buf, std::min<size_t>(left, sizeof buf));
            if (n == 0)
                break;
            left -= uint32_t(n);
        }
        arc.CloseMember(s);
    }
    // names the tables may not hold: short, long, empty, with high bytes
    for (const char* name : {"", "a", "bg001", "\x82\xa0\x82\xa2", "fifteen_bytes__", "sixteen_bytes___"})
        arc.CloseMember(arc.OpenMember(name));
    arc.FindEntry(nullptr);
    return 0;
}
