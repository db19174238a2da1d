// tamberin-kit image encode|decode: the picture converter between PNG and the stored
// picture formats.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "graphics/CopyImage.h"
#include "kit/ImageQuantiser.h"
#include "kit/KitCommand.h"
#include "platform/Files.h"
#include "platform/Png.h"
#include "resource/ArcFile.h"
#include "resource/ImageReader.h"
#include "resource/ImageWriter.h"

namespace {

const char kUsage[] =
    "usage: tamberin-kit image encode IN.png OUT --format bm|cm|am [--bits 4|8|16|24|32] [--raw] [--packed-rows] "
    "[--alpha 17|256] [--dither]\n"
    "       tamberin-kit image decode IN|ARC:NAME OUT.png\n";

// Turns a PNG into a stored picture in a fixed order: options, PNG, colour preparation, encoding
// in memory, then the output file. Status 2 stands for wrong usage and 1 for a failure with the
// files.
int Encode(const std::vector<std::string>& args)
{
    std::vector<std::string> files;
    ImageEncodeOptions o;
    bool haveFormat = false;
    bool dither = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Steps i onto the option's value, so the loop does not meet that value again as a file
        // name. False means that the option was the last argument.
        auto value = [&](std::string& v) {
            if (i + 1 >= args.size())
                return false;
            v = args[++i];
            return true;
        };
        std::string v;
        if (a == "--format") {
            if (!value(v))
                break;
            haveFormat = true;
            if (v == "bm")
                o.kind = kImageBM;
            else if (v == "cm")
                o.kind = kImageCM;
            else if (v == "am")
                o.kind = kImageAM;
            else {
                std::fprintf(stderr, "tamberin-kit image: unknown format \"%s\"\n", v.c_str());
                return 2;
            }
        } else if (a == "--bits") {
            if (!value(v))
                break;
            o.bits = std::atoi(v.c_str());
        } else if (a == "--alpha") {
            if (!value(v))
                break;
            o.alphaLevels = std::atoi(v.c_str());
        } else if (a == "--dither") {
            dither = true;
        } else if (a == "--raw") {
            o.raw = true;
        } else if (a == "--packed-rows") {
            o.packedRows = true;
        } else if (a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "tamberin-kit image: unknown option %s\n%s", a.c_str(), kUsage);
            return 2;
        } else {
            // A lone "-" also lands here, as the option test wants at least two characters.
            files.push_back(a);
        }
    }
    if (files.size() != 2 || !haveFormat) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    CPngImage png;
    std::string error;
    if (!ReadPng(files[0], png, &error)) {
        std::fprintf(stderr, "tamberin-kit image: %s: %s\n", files[0].c_str(), error.c_str());
        return 1;
    }
    // This has to come before the colours are counted: colours hidden under full transparency
    // would otherwise take up palette entries.
    if (o.kind == kImageAM)
        BlackUnderTransparency(png.width, png.height, png.rgba.data(), o.alphaLevels);
    if (o.bits == 4 || o.bits == 8) {
        // more colours than the palette holds: the quantiser chooses the palette
        const int limit = 1 << o.bits;
        // With --bits 4 the limit is 16 and with 8 it is 256. A picture within the limit skips the
        // quantiser and keeps its exact colours, and --dither then has no effect.
        if (CountColours(png.width, png.height, png.rgba.data(), limit) > limit &&
            !QuantiseColours(png.width, png.height, png.rgba.data(), limit, dither, &error)) {
            std::fprintf(stderr, "tamberin-kit image: %s: %s\n", files[0].c_str(), error.c_str());
            return 1;
        }
    }
    std::string bytes;
    if (!EncodeImage(png.width, png.height, png.rgba.data(), o, &bytes, &error)) {
        std::fprintf(stderr, "tamberin-kit image: %s: %s\n", files[0].c_str(), error.c_str());
        return 1;
    }
    // The output is opened only once the encoded bytes are complete, so a failure before this
    // point leaves an existing OUT as it was.
    FILE* f = std::fopen(files[1].c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        if (f)
            std::fclose(f);
        std::fprintf(stderr, "tamberin-kit image: %s: cannot write\n", files[1].c_str());
        return 1;
    }
    // Buffered bytes may reach the disk only here, so the close has to succeed as well.
    if (std::fclose(f) != 0) {
        std::fprintf(stderr, "tamberin-kit image: %s: cannot write\n", files[1].c_str());
        return 1;
    }
    return 0;
}

// "ARC:NAME" when the part before the last colon is a readable archive.
CArcStream* OpenInput(const std::string& in, std::unique_ptr<CArcFile>& arc, std::string& error)
{
    // The last colon splits the argument, and both sides must hold text: "graphic.arc:title" gives
    // the archive graphic.arc and the member title.
    size_t colon = in.rfind(':');
    if (colon != std::string::npos && colon > 0 && colon + 1 < in.size()) {
        std::string path = in.substr(0, colon), name = in.substr(colon + 1);
        // When the left part is no regular file, the whole argument is tried as a file name below,
        // so a plain file with a colon in its name still opens. Once the left part does open there
        // is no such fallback: a bad archive or an absent member is an error.
        if (FILE* probe = OpenRegularFile(path)) {
            std::fclose(probe);
            arc = std::make_unique<CArcFile>();
            if (!arc->Open(path.c_str())) {
                error = path + ": " + (arc->Error().empty() ? "not an archive" : arc->Error());
                return nullptr;
            }
            CArcStream* s = arc->OpenMember(name.c_str());
            if (!s)
                error = path + ": no member \"" + name + "\"";
            return s;
        }
    }
    CArcStream* s = CArcStream::OpenFile(in.c_str());
    if (!s)
        error = in + ": cannot open (not a readable file)";
    return s;
}

int Decode(const std::vector<std::string>& args)
{
    if (args.size() != 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Declared before the stream and so destroyed after it: the member stream does not outlive the
    // archive it came from.
    std::unique_ptr<CArcFile> arc;
    std::string error;
    std::unique_ptr<CArcStream> stream(OpenInput(args[0], arc, error));
    if (!stream) {
        std::fprintf(stderr, "tamberin-kit image: %s\n", error.c_str());
        return 1;
    }
    CImageReaderAM reader;
    DecodedPicture picture;
    ImageInfo info;
    if (!reader.LoadFromStream(&picture, &info, stream.get())) {
        std::fprintf(stderr,
                     "tamberin-kit image: %s: not a readable picture (bad header, truncated or damaged data, "
                     "or an unsupported form)\n",
                     args[0].c_str());
        return 1;
    }
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    if (!DibToRgb(picture.info.data(), picture.info.size(), picture.pixels.data(), picture.pixels.size(), rgb, &w,
                  &h)) {
        std::fprintf(stderr, "tamberin-kit image: %s: pixels cannot be converted\n", args[0].c_str());
        return 1;
    }
    CPngImage png;
    png.width = w;
    png.height = h;
    // The width is widened to size_t before the multiplication, so the product is not worked out
    // in int.
    png.rgba.resize(size_t(w) * h * 4);
    // The plane is a pointer obtained from the reader, so the reader has to stay alive through the
    // loop below.
    const uint8_t* alpha = info.kind == kImageAM ? reader.AlphaPlane() : nullptr;
    // Alpha kind 1 counts from 0 to 16; the others are taken as 0 to 255.
    const int levels = reader.AlphaKind() == 1 ? 16 : 255;
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        png.rgba[4 * i] = rgb[3 * i];
        png.rgba[4 * i + 1] = rgb[3 * i + 1];
        png.rgba[4 * i + 2] = rgb[3 * i + 2];
        // Stored values above the top level are cut to it, so that the scaled result still fits a
        // byte.
        int a = alpha ? std::min<int>(alpha[i], levels) : 255;
        // Sixteenths are scaled with rounding: 8 gives (2040 + 8) / 16 = 128, and 16 gives 4088 /
        // 16, cut to 255.
        png.rgba[4 * i + 3] = uint8_t(levels == 16 ? (a * 255 + 8) / 16 : a);
    }
    if (!WritePngRgba(args[1], png, &error)) {
        std::fprintf(stderr, "tamberin-kit image: %s: %s\n", args[1].c_str(), error.c_str());
        return 1;
    }
    return 0;
}

int Run(const std::vector<std::string>& args)
{
    if (args.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // The sub-command is taken off, so Encode and Decode see only their own arguments.
    std::vector<std::string> rest(args.begin() + 1, args.end());
    if (args[0] == "encode")
        return Encode(rest);
    if (args[0] == "decode")
        return Decode(rest);
    std::fputs(kUsage, stderr);
    return 2;
}

const CKitCommand kImage("image", "image encode IN.png OUT --format bm|cm|am ... | image decode IN OUT.png", Run);

}  // namespace
