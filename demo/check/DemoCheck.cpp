// tb-demo-check DATA PNGDIR: holds the demo data to its contract (demo/ASSETS.md). Every picture
// of graphic.arc is read back through the engine's own readers and compared with the PNG it was
// made from; the pictures, sounds and masks the screens load by name must exist, pictures at
// the sizes the screens cut them at.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

struct Want {
    const char* name;
    int kind;   // -1 any, else 0 BM, 1 CM, 2 AM
    int width, height;
};

// The system pictures and the sizes the screens cut them at.
const Want kPictures[] = {
    {"sg000", -1, 640, 480}, {"sg001", -1, 640, 480}, {"sg002", -1, 640, 480}, {"sg004", -1, 32, 32},
    {"sg005", -1, 674, 128}, {"sg006", 2, 472, 552},  {"sg007", -1, 228, 26},  {"sg010", -1, 640, 480},
    {"sg011", -1, 748, 84},  {"sg012", -1, 232, 36},  {"sg013", -1, 640, 480}, {"sg014", -1, 580, 118},
    {"sg015", -1, 640, 480}, {"sg016", -1, 580, 118}, {"sg017", -1, 640, 480}, {"sg018", -1, 180, 528},
    {"sg019", -1, 640, 480}, {"sg020", -1, 504, 42},  {"sg021", -1, 4, 32},    {"sg022", -1, 632, 130},
    {"sg023", -1, 162, 18},  {"sg024", -1, 584, 108}, {"sg025", -1, 128, 137}, {"sg026", -1, 768, 140},
    {"sg027", -1, 48, 24},   {"sg028", -1, 280, 24},  {"sg050", -1, 640, 480}, {"sg051", -1, 526, 88},
    {"sg052", -1, 640, 480}, {"sg053", -1, 374, 84},  {"sg056", -1, 640, 480}, {"sg057", -1, 696, 374},
    {"sg066", -1, 640, 480}, {"sg067", -1, 216, 458}, {"sg100", -1, 142, 550},
};

const char* const kGallery[58] = {
    "evmi021c", "evmi004a", "evmi004b", "evmi002e", "evmi002f", "evmi225a", "evmi201a", "evmi201b", "evmi202a",
    "evmi202b", "evmi203a", "evmi204a", "evmi204b", "evmi204c", "evmi205a", "evmi205b", "evmi206a", "evmi206b",
    "evmi206c", "evmi207a", "evmi207b", "evmi208a", "evmi209a", "evmi209b", "evmi210a", "evmi210b", "evmi211a",
    "evmi211b", "evmi212a", "evmi212b", "evmi213a", "evmi213b", "evmi106a", "evmi106b", "evmi107a", "evmi107b",
    "evmi107c", "evmi214a", "evmi214b", "evmi215a", "evmi215b", "evmi216a", "evmi217a", "evmi217b", "evmi217c",
    "evmi218a", "evmi219a", "evmi219b", "evmi220a", "evmi221a", "evmi221b", "evmi222a", "evmi222b", "evmi222c",
    "evmi223a", "evmi223b", "evmi223c", "evmi224a",
};

const char* const kMasks[] = {
    "top_to_bottom", "t_to_b_blind", "t_to_b_blind_s", "t_to_b_blind_s2", "t_to_b_blind_m", "t_to_b_blind_m2",
    "t_to_b_blind_l", "bottom_to_top", "b_to_t_blind", "b_to_t_blind_s", "b_to_t_blind_s2", "b_to_t_blind_m",
    "b_to_t_blind_m2", "b_to_t_blind_l", "right_to_left", "left_to_right", "l_to_r_blind", "l_to_r_blind_s",
    "l_to_r_blind_s3", "l_to_r_blind_m", "l_to_r_blind_m2", "l_to_r_blind_l", "l_to_r_dia", "l_to_r_dia_s",
    "lt_to_rb_dia", "lt_to_rb_dia_s", "l_to_r_pipe", "lt_to_rb_blind", "lt_to_rb_ell", "lb_to_rt", "c_to_s_blind",
    "center_in", "center_out", "mesh", "mesh_2", "left_rotation", "left_rotat_s", "right_rotation", "checker",
    "tilt_checker", "mosaic", "mosaic_2", "random", "right_spiral", "wave", "right_radial", "lens", "kinoko_1a",
    "kinoko_1b", "kinoko_2a", "kinoko_2b", "kinoko_3a", "kinoko_3b", "kinoko_4a", "kinoko_4b", "kinoko_5a",
    "kinoko_5b", "kinoko_6a", "kinoko_6b", "kinoko_7a", "kinoko_7b", "kinoko_8a", "kinoko_8b", "kinoko_test",
    "kinoko_test2", "kinoko_new", "kinoko_new2",
};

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

void CheckMembers(const std::string& path, const std::vector<std::string>& names, const char* magic1,
                  const char* magic2)
{
    CArcFile arc;
    if (!arc.Open(path.c_str())) {
        Fault("cannot open " + path);
        return;
    }
    for (const std::string& n : names) {
        uint32_t size = 0;
        CArcStream* s = arc.OpenMember(n.c_str(), &size);
        if (!s) {
            Fault(path + " has no " + n);
            continue;
        }
        char head[4] = {};
        if (!s->ReadExact(head, 4) || (std::memcmp(head, magic1, 4) && (!magic2 || std::memcmp(head, magic2, 4))))
            Fault(path + ": " + n + " is not a sound member");
        arc.CloseMember(s);
    }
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
    for (const Want& w : kPictures) {
        ImageInfo info;
        if (!CheckPicture(graphic, w.name, png, &info)) continue;
        if (info.width != w.width || info.height != w.height || (w.kind >= 0 && info.kind != w.kind))
            Fault(std::string(w.name) + " is " + std::to_string(info.width) + "x" + std::to_string(info.height) +
                  " kind " + std::to_string(info.kind) + "; the screens expect " + std::to_string(w.width) + "x" +
                  std::to_string(w.height));
    }
    std::vector<std::string> others;
    for (int p = 0; p < 7; ++p) others.push_back("sg09" + std::to_string(p));
    for (const char* g : kGallery) others.push_back(g);
    for (int i = 0; i < 9; ++i) others.push_back("ed00" + std::to_string(i));
    for (int b = 1; b <= 6; ++b) others.push_back("bg0" + std::to_string(b));
    for (const char* c : {"chA1", "chA2", "chA3", "chA4", "chB1", "chB2", "chB3", "chB4", "chC1", "chC2", "chC3"})
        others.push_back(c);
    for (const std::string& n : others) {
        ImageInfo info;
        if (!CheckPicture(graphic, n, png, &info)) continue;
        bool screen = n.rfind("sg09", 0) != 0 && n.rfind("ch", 0) != 0;
        if (screen && (info.width != 640 || info.height != 480)) Fault(n + " is not 640x480");
        if (n.rfind("bg", 0) == 0 && info.bitsPerPixel != 8) Fault(n + " must be 8-bit for the grey and sepia tones");
        if (n.rfind("sg09", 0) == 0 && (info.width != 390 || info.height != 882)) Fault(n + " is not 390x882");
    }
    std::vector<std::string> music;
    for (int i = 0; i < 16; ++i) {
        char n[8];
        std::snprintf(n, sizeof n, "bgm%02d", i);
        music.push_back(n);
        if (i >= 1 && i <= 14) music.push_back(std::string(n) + "_i");
    }
    CheckMembers(data + "/sound.arc", music, "OggS", "RIFF");
    CheckMembers(data + "/se.arc", {"se000", "se001", "se002", "se003", "se004"}, "RIFF", "OggS");
    std::vector<std::string> sys = {"si0033", "si0357"};
    for (int i = 0; i <= 11; ++i) {
        char n[8];
        std::snprintf(n, sizeof n, "svo%04d", i);
        sys.push_back(n);
    }
    CheckMembers(data + "/sysvoice.arc", sys, "OggS", "RIFF");
    CArcFile masks;
    if (!masks.Open((data + "/mask.arc").c_str())) Fault("cannot open mask.arc");
    else
        for (const char* m : kMasks) {
            uint32_t size = 0;
            CArcStream* s = masks.OpenMember(m, &size);
            uint32_t head[3] = {};
            if (!s || !s->ReadExact(head, sizeof head) || head[0] != size || head[0] != 1040 + head[1] * head[2])
                Fault(std::string("mask ") + m + " is missing or malformed");
            masks.CloseMember(s);
        }
    std::FILE* movie = std::fopen((data + "/op.mpg").c_str(), "rb");
    unsigned char pack[4] = {};
    if (!movie || std::fread(pack, 1, 4, movie) != 4 || pack[0] != 0 || pack[1] != 0 || pack[2] != 1 || pack[3] != 0xBA)
        Fault("op.mpg is missing or not an MPEG program stream");
    if (movie) std::fclose(movie);
    if (g_faults) return 1;
    std::printf("tb-demo-check: the demo data keeps its contract\n");
    return 0;
}
