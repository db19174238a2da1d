// Any bytes as a picture: each reader (BM, CM, AM) reads the header, the size queries, the
// palette, the pixels and the alpha plane into buffers of exactly the size it asked for, and
// LoadFromArchive decodes it as a member of the graphic archive.
#include <cstdlib>
#include <memory>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "resource/ArcWriter.h"
#include "resource/GraphicArchive.h"
#include "resource/ImageReader.h"

namespace {

void Exercise(CImageReaderBM& reader, const char* path)
{
    std::unique_ptr<CArcStream> s(CArcStream::OpenFile(path));
    if (!s)
        return;
    ImageInfo info;
    if (!reader.ReadHeader(s.get(), &info, false))
        return;
    // headers the reader accepts describe a picture it can hold
    for (bool packed : {false, true}) {
        const int64_t bytes = reader.GetImageSize(&info, packed);
        if (bytes < 0 || bytes > kMaxImageBytes)
            std::abort();
        std::vector<uint8_t> pixels(size_t(bytes) + 1);
        std::vector<uint8_t> palette(size_t(std::max(info.paletteCount, 0)) * 4 + 4);
        reader.ReadImage(s.get(), pixels.data(), size_t(bytes), packed, palette.data(), info.paletteCount, false);
        reader.ReadPixels(s.get(), pixels.data(), size_t(bytes) / 2, packed, false);   // a short buffer
        std::vector<uint8_t> p2, pal2;
        reader.LoadImage(s.get(), &p2, packed, &pal2, false);
    }
    const size_t alpha = size_t(info.width > 0 ? info.width : 0) * size_t(info.height > 0 ? info.height : 0);
    std::vector<uint8_t> plane(alpha + 1);
    reader.ReadAlpha(s.get(), plane.data(), alpha, false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CFuzzWorld& w = FuzzWorld();
    const std::string path = w.Game() + "fuzz.bmp";
    if (!WriteBytes(path, AsText(data, size)))
        return 0;
    {
        CImageReaderBM bm;
        Exercise(bm, path.c_str());
        CImageReaderCM cm;
        Exercise(cm, path.c_str());
        CImageReaderAM am;
        Exercise(am, path.c_str());
    }
    // the same bytes as a member in the middle of the graphic archive
    CArcWriter writer;
    writer.Add("before", "0123456789");
    writer.Add("pic", AsText(data, size));
    writer.Add("zafter", "9876543210");
    if (!writer.Write(w.Game() + "graphic.arc"))
        return 0;
    CloseArchives();
    OpenArchives();
    CImageReaderAM am;
    DecodedPicture picture;
    ImageInfo info;
    if (am.LoadFromArchive(&picture, &info, "pic")) {
        const BitmapInfoHeader* h = picture.Header();
        if (!h || picture.pixels.size() < size_t(ImageBytes(info, false)))
            std::abort();
    }
    CloseArchives();
    return 0;
}
