/*
 * Writes and reads PNG files through libpng. Both writers go through Write, which fills a
 * temporary file beside the target and renames it only once it is complete, so a failed write
 * leaves an existing picture as it was. ReadPng uses libpng's simplified API and turns the file's
 * pixel layout into 8-bit RGBA. SurfaceToRgb prepares a surface's pixels in the packed layout that
 * WritePngRgb expects.
 */
#include "platform/Png.h"

#include <png.h>

#include <cstdio>
#include <cstring>

#include "platform/Files.h"
#include "platform/PixelSurface.h"

namespace {
constexpr png_uint_32 kMaxPngSide = 16384;

// Closes the file on each return path of ReadPng; a null handle is left alone.
struct FileCloser {
    FILE* f;
    ~FileCloser()
    {
        if (f)
            std::fclose(f);
    }
};

bool Write(const std::string& path, int w, int h, const uint8_t* data, int channels, std::string* error)
{
    std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        if (error)
            *error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // A libpng error in the calls below jumps back to this setjmp with a nonzero value, so one
    // branch cleans up after failed creation and failed writing alike. The jump runs no
    // destructors: keep C++ objects that own something out of the code between here and
    // png_write_end.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        std::remove(tmp.c_str());
        if (error)
            *error = "cannot write " + path;
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, 8, channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // A low zlib level trades some file size for speed.
    png_set_compression_level(png, 3);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y)
        png_write_row(png, const_cast<png_bytep>(data + static_cast<size_t>(y) * w * channels));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // fclose flushes the last buffered bytes, so a full disk may show only here; the rename must
    // wait for its result.
    bool ok = std::fclose(f) == 0;
    if (ok)
        ok = std::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        std::remove(tmp.c_str());
        if (error)
            *error = "cannot write " + path;
    }
    return ok;
}
}  // namespace

bool WritePngRgb(const std::string& path, int width, int height, const uint8_t* rgb, std::string* error)
{
    return Write(path, width, height, rgb, 3, error);
}

bool WritePngRgba(const std::string& path, const CPngImage& image, std::string* error)
{
    // The buffer's size is not checked here: rgba must hold width * height * 4 bytes.
    return Write(path, image.width, image.height, image.rgba.data(), 4, error);
}

bool ReadPng(const std::string& path, CPngImage& image, std::string* error)
{
    // not a FIFO or a folder: the same refusal as an unreadable file, without waiting
    FileCloser file{OpenRegularFile(path)};
    if (!file.f) {
        if (error)
            *error = path + ": cannot open (not a readable file)";
        return false;
    }
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_stdio(&img, file.f)) {
        if (error)
            *error = path + ": " + img.message;
        return false;
    }
    // its header may claim up to a million pixels a side: no picture is larger than the stored
    // formats hold, so nothing is allocated for more
    if (img.width > kMaxPngSide || img.height > kMaxPngSide) {
        if (error)
            *error = path + ": " + std::to_string(img.width) + " x " + std::to_string(img.height) +
                     " pixels, more than 16384 a side";
        // png_image_finish_read is not reached on this path, so libpng's read state has to be
        // released here.
        png_image_free(&img);
        return false;
    }
    img.format = PNG_FORMAT_RGBA;
    image.width = static_cast<int>(img.width);
    image.height = static_cast<int>(img.height);
    // At the largest accepted size this is 16384 * 16384 * 4 bytes, 1 GiB, which still fits
    // libpng's 32-bit size arithmetic. The image is already changed when decoding fails, so
    // callers must go by the return value.
    image.rgba.assign(PNG_IMAGE_SIZE(img), 0);
    if (!png_image_finish_read(&img, nullptr, image.rgba.data(), 0, nullptr)) {
        if (error)
            *error = path + ": " + img.message;
        png_image_free(&img);
        return false;
    }
    return true;
}

std::vector<uint8_t> SurfaceToRgb(const CPixelSurface& s)
{
    std::vector<uint8_t> out(static_cast<size_t>(s.Width()) * s.Height() * 3);
    size_t i = 0;
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x) {
            uint8_t r, g, b;
            s.Format().Unpack(s.GetPixel(x, y), r, g, b);
            out[i++] = r;
            out[i++] = g;
            out[i++] = b;
        }
    return out;
}
