/*
 * Turns canvases and byte strings into files on disk, or into encoded bytes held in memory.
 * EncodePicture chooses the stored form from the picture's kind, reducing palette pictures to at
 * most 256 colours first, and its result is the sort of byte string that WriteArchive packs under
 * a name. The PNG path skips that step and keeps full colour. The functions share no state; each
 * returns false on failure, and the messages composed here are written only if error is not null.
 */
#include "kit/demoassets/Output.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/Png.h"
#include "resource/ArcWriter.h"
#include "resource/ImageWriter.h"

bool MakeDirs(const std::string& path, std::string* error)
{
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec && error) *error = path + ": " + ec.message();
    // The result comes from ec, because create_directories also returns false when the directory
    // already exists, which is no failure here.
    return !ec;
}

bool WriteFileBytes(const std::string& path, const std::string& bytes, std::string* error)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
    // One test covers both steps: if the open failed, the write fails too and the stream stays in
    // its failed state.
    if (!f) {
        if (error) *error = "cannot write " + path;
        return false;
    }
    return true;
}

bool WritePicturePng(const std::string& path, const Picture& pic, std::string* error)
{
    CPngImage img;
    img.width = pic.canvas.width;
    img.height = pic.canvas.height;
    // Only AM pictures carry their own alpha into the PNG; the other kinds are widened from RGB
    // with alpha 255.
    if (pic.kind == PicKind::AM) img.rgba = pic.canvas.Rgba8();
    else {
        std::vector<uint8_t> rgb = pic.canvas.Rgb8();
        img.rgba.resize(size_t(img.width) * img.height * 4);
        for (size_t i = 0, n = size_t(img.width) * img.height; i < n; ++i) {
            std::memcpy(&img.rgba[i * 4], &rgb[i * 3], 3);
            img.rgba[i * 4 + 3] = 255;
        }
    }
    return WritePngRgba(path, img, error);
}

namespace {

// Median cut over a 5-5-5 histogram, then Floyd-Steinberg dithering with a nearest-colour
// table. Deterministic: ties are broken by position.
void Quantise(const std::vector<uint8_t>& rgb, int w, int h, std::vector<uint8_t>& palette, std::vector<uint8_t>& index)
{
    std::vector<uint32_t> hist(32768, 0);
    for (size_t i = 0, n = size_t(w) * h; i < n; ++i)
        ++hist[((rgb[i * 3] >> 3) << 10) | ((rgb[i * 3 + 1] >> 3) << 5) | (rgb[i * 3 + 2] >> 3)];
    struct Box { int lo[3], hi[3]; };
    std::vector<Box> boxes{{{0, 0, 0}, {31, 31, 31}}};
    auto count = [&](const Box& b, int axis, int v) {   // pixels with channel axis == v inside b
        uint64_t n = 0;
        int lo[3] = {b.lo[0], b.lo[1], b.lo[2]}, hi[3] = {b.hi[0], b.hi[1], b.hi[2]};
        // Pinning both bounds of the chosen axis to v turns the box into a one-cell-thick slice.
        lo[axis] = hi[axis] = v;
        for (int r = lo[0]; r <= hi[0]; ++r)
            for (int g = lo[1]; g <= hi[1]; ++g)
                for (int bl = lo[2]; bl <= hi[2]; ++bl) n += hist[(r << 10) | (g << 5) | bl];
        return n;
    };
    while (boxes.size() < 256) {
        // split the box with the largest (extent × population)
        int best = -1;
        double bestScore = 0;
        int bestAxis = 0;
        std::vector<uint64_t> bestSlices;
        for (size_t i = 0; i < boxes.size(); ++i) {
            const Box& b = boxes[i];
            int axis = 0, ext = -1;
            for (int a = 0; a < 3; ++a)
                if (b.hi[a] - b.lo[a] > ext) { ext = b.hi[a] - b.lo[a]; axis = a; }
            // A box of a single histogram cell can't be split further.
            if (ext <= 0) continue;
            std::vector<uint64_t> slices;
            uint64_t pop = 0;
            for (int v = b.lo[axis]; v <= b.hi[axis]; ++v) { slices.push_back(count(b, axis, v)); pop += slices.back(); }
            double score = double(pop) * ext;
            // Empty boxes are passed over, and the strict comparison lets the earlier box win a
            // tie, which keeps the result repeatable.
            if (pop && score > bestScore) { bestScore = score; best = int(i); bestAxis = axis; bestSlices = slices; }
        }
        // With nothing left to split, the picture has fewer than 256 distinct cells and the
        // palette stays shorter.
        if (best < 0) break;
        Box b = boxes[size_t(best)];
        uint64_t total = 0;
        for (uint64_t s : bestSlices) total += s;
        uint64_t acc = 0;
        int cut = b.lo[bestAxis];
        // Cuts after the slice where half the pixels are reached. Slices 10, 30, 5, 5 total 50, so
        // the cut falls after the second. The last slice is never taken, so the upper box keeps at
        // least one.
        for (size_t k = 0; k + 1 < bestSlices.size(); ++k) {
            acc += bestSlices[k];
            cut = b.lo[bestAxis] + int(k);
            if (acc * 2 >= total) break;
        }
        Box a = b, c = b;
        a.hi[bestAxis] = cut;
        c.lo[bestAxis] = cut + 1;
        boxes[size_t(best)] = a;
        boxes.push_back(c);
    }
    palette.assign(256 * 3, 0);
    size_t nColours = boxes.size();
    for (size_t i = 0; i < nColours; ++i) {
        const Box& b = boxes[i];
        double sum[3] = {0, 0, 0}, n = 0;
        for (int r = b.lo[0]; r <= b.hi[0]; ++r)
            for (int g = b.lo[1]; g <= b.hi[1]; ++g)
                for (int bl = b.lo[2]; bl <= b.hi[2]; ++bl) {
                    double k = hist[(r << 10) | (g << 5) | bl];
                    // Each cell counts as its centre value, weighted by its pixels, so cell 31
                    // stands for 252.
                    sum[0] += k * (r * 8 + 4);
                    sum[1] += k * (g * 8 + 4);
                    sum[2] += k * (bl * 8 + 4);
                    n += k;
                }
        for (int k = 0; k < 3; ++k)
            palette[i * 3 + k] = uint8_t(n ? std::clamp(std::lround(sum[k] / n), 0l, 255l) : (b.lo[k] * 8 + 4));
    }
    // Remembers the answer for each 15-bit key; -1 means not looked up yet.
    std::vector<int16_t> nearest(32768, -1);
    auto lookup = [&](int r, int g, int b) {
        int key = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
        if (nearest[key] >= 0) return nearest[key];
        int best = 0, bestD = 1 << 30;
        // Distance is taken from the cell's centre, not the actual colour, so the remembered
        // answer doesn't depend on which pixel asked first.
        int qr = (r & ~7) + 4, qg = (g & ~7) + 4, qb = (b & ~7) + 4;
        for (size_t i = 0; i < nColours; ++i) {
            int dr = qr - palette[i * 3], dg = qg - palette[i * 3 + 1], db = qb - palette[i * 3 + 2];
            int d = dr * dr * 3 + dg * dg * 4 + db * db * 2;
            if (d < bestD) { bestD = d; best = int(i); }
        }
        nearest[key] = int16_t(best);
        return nearest[key];
    };
    index.assign(size_t(w) * h, 0);
    // Two rows of carried error, swapped by the parity of y. Pixel x sits in slot x + 1, so the
    // spare slot at each end takes the spill at the edges without a test.
    std::vector<float> err((size_t(w) + 2) * 2 * 3, 0.0f);
    for (int y = 0; y < h; ++y) {
        float* cur = &err[size_t(y & 1) * (w + 2) * 3];
        float* nxt = &err[size_t((y + 1) & 1) * (w + 2) * 3];
        // This row still holds errors from two rows back and must be emptied before new ones are
        // added.
        std::fill(nxt, nxt + (w + 2) * 3, 0.0f);
        for (int x = 0; x < w; ++x) {
            size_t i = size_t(y) * w + x;
            int v[3];
            for (int k = 0; k < 3; ++k)
                v[k] = std::clamp(int(std::lround(rgb[i * 3 + k] + cur[(x + 1) * 3 + k] * 0.8f)), 0, 255);
            int p = lookup(v[0], v[1], v[2]);
            index[i] = uint8_t(p);
            for (int k = 0; k < 3; ++k) {
                // Only 80% of the carried error was applied above, and the new error is measured
                // from the clamped value, so excess doesn't build up. The four shares below add up
                // to 16/16.
                float e = float(v[k] - palette[size_t(p) * 3 + k]);
                cur[(x + 2) * 3 + k] += e * 7 / 16;
                nxt[x * 3 + k] += e * 3 / 16;
                nxt[(x + 1) * 3 + k] += e * 5 / 16;
                nxt[(x + 2) * 3 + k] += e * 1 / 16;
            }
        }
    }
}

}   // namespace

bool EncodePicture(const Picture& pic, std::string& member, std::string* error)
{
    const Canvas& c = pic.canvas;
    size_t n = size_t(c.width) * c.height;
    std::vector<uint8_t> rgba(n * 4);
    ImageEncodeOptions opt;
    switch (pic.kind) {
    case PicKind::CM8: {
        // palette pictures: quantised here, the writer builds the palette from the colours
        std::vector<uint8_t> pal, idx;
        // Quantise leaves at most 256 distinct colours, which is what allows 8 bits per pixel
        // below.
        Quantise(c.Rgb8(), c.width, c.height, pal, idx);
        for (size_t i = 0; i < n; ++i) {
            std::memcpy(&rgba[i * 4], &pal[size_t(idx[i]) * 3], 3);
            rgba[i * 4 + 3] = 255;
        }
        opt.kind = kImageCM;
        opt.bits = 8;
        break;
    }
    case PicKind::AM:
        rgba = c.Rgba8();
        for (size_t i = 0; i < n; ++i)   // colour under alpha 0 is black (a clean keyed work copy)
            if (!rgba[i * 4 + 3]) rgba[i * 4] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = 0;
        opt.kind = kImageAM;
        break;
    default: {
        std::vector<uint8_t> rgb = c.Rgb8();
        for (size_t i = 0; i < n; ++i) {
            std::memcpy(&rgba[i * 4], &rgb[i * 3], 3);
            rgba[i * 4 + 3] = 255;
        }
        // BM24 is stored as BM and the remaining kinds as CM, with opt.bits left at its default.
        opt.kind = pic.kind == PicKind::BM24 ? kImageBM : kImageCM;
        break;
    }
    }
    return EncodeImage(c.width, c.height, rgba.data(), opt, &member, error);
}

// Members are added in the given order, and the first one refused ends the call before Write is
// reached.
bool WriteArchive(const std::string& path, const std::vector<std::pair<std::string, std::string>>& members,
                  std::string* error)
{
    CArcWriter w;
    for (const auto& [name, bytes] : members)
        if (!w.Add(name, bytes)) {
            if (error) *error = path + ": " + w.Error();
            return false;
        }
    if (!w.Write(path)) {
        if (error) *error = path + ": " + w.Error();
        return false;
    }
    return true;
}
