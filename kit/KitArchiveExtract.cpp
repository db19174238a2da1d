// tamberin-kit extract: one member of an archive to a file or to stdout.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "kit/KitCommand.h"
#include "resource/ArcFile.h"

static int Extract(const std::vector<std::string>& args)
{
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: tamberin-kit extract ARC NAME OUT|-\n");
        return 2;
    }
    CArcFile arc;
    if (!arc.Open(args[0].c_str())) {
        std::fprintf(stderr, "tamberin-kit extract: %s\n", arc.Error().c_str());
        return 1;
    }
    uint32_t size = 0;
    std::unique_ptr<CArcStream> in(arc.OpenMember(args[1].c_str(), &size));
    if (!in) {
        std::fprintf(stderr, "tamberin-kit extract: %s: no member named \"%s\"\n", args[0].c_str(), args[1].c_str());
        return 1;
    }
    bool toStdout = args[2] == "-";
    FILE* out = toStdout ? stdout : std::fopen(args[2].c_str(), "wb");
    if (!out) {
        std::fprintf(stderr, "tamberin-kit extract: %s: cannot be written\n", args[2].c_str());
        return 1;
    }
    std::vector<char> buf(65536);
    uint32_t left = size;
    bool ok = true;
    while (left > 0 && ok) {
        size_t n = left < buf.size() ? left : buf.size();
        ok = in->ReadExact(buf.data(), n) && std::fwrite(buf.data(), 1, n, out) == n;
        left -= uint32_t(n);
    }
    ok = (toStdout ? std::fflush(out) == 0 : std::fclose(out) == 0) && ok;
    if (!ok) {
        std::fprintf(stderr, "tamberin-kit extract: %s: short read or write\n", args[1].c_str());
        if (!toStdout)
            std::remove(args[2].c_str());
        return 1;
    }
    return 0;
}

static CKitCommand g_extract("extract", "extract ARC NAME OUT|-                write one member to a file ('-': stdout)",
                             Extract);
