// tb-demo-check DATA PNGDIR: every picture of the demo's graphic.arc, read back through the
// engine's own readers, must show the PNG it was made from. That the screens find everything
// they load, at the sizes they cut it at, is the data check's work (tamberin-kit check), which
// the demo's build runs.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kit/check/DataContract.h"
#include "platform/Png.h"
#include "resource/ArcFile.h"
#include "resource/ImageReader.h"

namespace {

int g_faults = 0;

void Fault(const std::string& what)
{
    std::fprintf(stderr, "tb-demo-check: %s\n", what.c_str());
    ++g_faults;
}

// Decodes one picture and compares it with its PNG; returns false when it is missing.
bool CheckPicture(const CArcFile& arc, const std::string& name, const std::string& pngDir, ImageInfo* infoOut)
{
    CArcStream* s = arc.OpenMember(name.c_str());
    if (!s) {
        Fault("graphic.arc has no " + name);
        return false;
    }
    CImageReaderAM reader;
    DecodedPicture pic;
    ImageInfo info;
    bool ok = reader.LoadFromStream(&pic, &info, s);
    arc.CloseMember(s);
    if (!ok) {
        Fault(name + " does not decode");
        return false;
    }
    if (infoOut) *infoOut = info;
    CPngImage png;
    if (!ReadPng(pngDir + "/" + name + ".png", png) || png.width != info.width || png.height != info.height) {
        Fault(name + ": its PNG is missing or of another size");
        return true;
    }
    size_t row = (size_t(info.width) * size_t(info.bitsPerPixel) / 8 + 3) & ~size_t(3);
    double total = 0;
    long worst = 0;
    for (int y = 0; y < info.height; ++y)
        for (int x = 0; x < info.width; ++x) {
            const uint8_t* p = &pic.pixels[size_t(info.height - 1 - y) * row];
            const uint8_t* bgr = info.bitsPerPixel == 8 ? pic.Palette() + size_t(p[x]) * 4 : p + x * 3;
            const uint8_t* q = &png.rgba[(size_t(y) * info.width + x) * 4];
            if (q[3] == 0) continue;
            long d = std::labs(long(bgr[2]) - q[0]) + std::labs(long(bgr[1]) - q[1]) + std::labs(long(bgr[0]) - q[2]);
            total += double(d);
            if (d > worst) worst = d;
        }
    double mean = total / (double(info.width) * info.height);
    // 24-bit pictures are exact; 8-bit ones carry the dithering of their palette
    if ((info.bitsPerPixel == 24 && worst) || (info.bitsPerPixel == 8 && mean > 12))
        Fault(name + ": decoded colours differ from the drawing (mean " + std::to_string(mean) + ")");
    if (info.kind == 2) {
        const uint8_t* a = reader.AlphaPlane();
        if (!a || reader.AlphaKind() != 2) Fault(name + ": alpha plane missing or not 256 levels");
        else
            for (int i = 0; i < info.width * info.height; ++i)
                if (a[i] != png.rgba[size_t(i) * 4 + 3]) {
                    Fault(name + ": alpha differs from the drawing");
                    break;
                }
    }
    return true;
}

}   // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: tb-demo-check DATA PNGDIR\n");
        return 2;
    }
    std::string data = argv[1], png = argv[2];
    CArcFile graphic;
    if (!graphic.Open((data + "/graphic.arc").c_str())) {
        Fault("cannot open graphic.arc");
        return 1;
    }
    // the kinds, sizes and keys the screens expect are the data check's (tamberin-kit check);
    // here every picture is held to the drawing it was made from
    for (const ContractPicture& p : ContractPictures())
        CheckPicture(graphic, p.name, png, nullptr);
    std::vector<std::string> story;
    for (int b = 1; b <= 6; ++b) story.push_back("bg0" + std::to_string(b));
    for (const char* c : {"chA1", "chA2", "chA3", "chA4", "chB1", "chB2", "chB3", "chB4", "chC1", "chC2", "chC3"})
        story.push_back(c);
    for (const std::string& n : story) {
        ImageInfo info;
        if (!CheckPicture(graphic, n, png, &info)) continue;
        if (n.rfind("bg", 0) == 0 && info.bitsPerPixel != 8) Fault(n + " must be 8-bit for the grey and sepia tones");
    }
    if (g_faults) return 1;
    std::printf("tb-demo-check: the demo data keeps its contract\n");
    return 0;
}
