// tamberin-kit mask: the transition masks of "mask.arc".
//   mask NAME OUT        one member (OUT ending ".png": a picture of the mask on the screen)
//   mask --all DIR       every member as DIR/NAME.msk (pack takes the name before the '.')
//   mask --arc OUT.arc   the whole archive
//   mask --list          the member names
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "kit/KitCommand.h"
#include "kit/mask/MaskMaker.h"
#include "platform/Png.h"

namespace {

bool EndsWith(const std::string& s, const std::string& end)
{
    // The length test comes first because the subtraction would wrap around for a string shorter
    // than the ending.
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

bool WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

bool WriteOne(const std::string& name, const std::string& out)
{
    CMaskPicture m;
    if (!MakeMask(name, m)) {
        std::fprintf(stderr, "tamberin-kit mask: unknown mask '%s' (see mask --list)\n", name.c_str());
        return false;
    }
    bool ok;
    if (EndsWith(out, ".png")) {
        // ExpandMask gives one byte for each screen pixel. It is repeated three times to make a
        // grey RGB pixel, so 640 * 480 = 307200 values become 921600 bytes.
        const std::vector<uint8_t> screen = ExpandMask(m);
        std::vector<uint8_t> rgb;
        rgb.reserve(screen.size() * 3);
        for (uint8_t v : screen)
            rgb.insert(rgb.end(), {v, v, v});
        std::string error;
        ok = WritePngRgb(out, 640, 480, rgb.data(), &error);
        if (!ok)
            std::fprintf(stderr, "tamberin-kit mask: %s\n", error.c_str());
    } else {
        ok = WriteBytes(out, EncodeMaskMember(m));
        if (!ok)
            std::fprintf(stderr, "tamberin-kit mask: cannot write %s\n", out.c_str());
    }
    return ok;
}

int Run(const std::vector<std::string>& args)
{
    if (args.size() == 1 && args[0] == "--list") {
        for (const std::string& n : MaskNames())
            std::printf("%s\n", n.c_str());
        return 0;
    }
    // Apart from --list, each form takes exactly two arguments. A first word that is neither --arc
    // nor --all is then taken as a mask name.
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: tamberin-kit mask NAME OUT | --all DIR | --arc OUT.arc | --list\n");
        return 2;
    }
    if (args[0] == "--arc") {
        std::string error;
        if (!WriteMaskArchive(args[1], &error)) {
            std::fprintf(stderr, "tamberin-kit mask: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    if (args[0] == "--all") {
        // The result is not looked at: an existing folder is the normal case on a second run, and
        // a folder that could not be made shows up as a failed write of the first mask.
        mkdir(args[1].c_str(), 0777);
        for (const std::string& n : MaskNames())
            if (!WriteOne(n, args[1] + "/" + n + ".msk"))
                return 1;
        return 0;
    }
    return WriteOne(args[0], args[1]) ? 0 : 1;
}

const CKitCommand kMask("mask", "mask NAME OUT | --all DIR | --arc OUT.arc | --list   transition masks", Run);

}  // namespace
