// The sharp scale of a frame to a size between whole multiples, drawn by the processor: as if
// the frame were blown up without smoothing to the next whole multiple and that smoothed down
// to the size shown, but in one pass at the size shown. Edges stay sharp; only the screen pixels
// where two frame rows or columns meet are mixed.
#pragma once

#include <cstdint>
#include <vector>

class CSharpScale {
public:
    // The tables for a frame of srcW x srcH shown at dstW x dstH (each at least the source's).
    void Prepare(int srcW, int srcH, int dstW, int dstH);
    // 32-bit pixels (any order of the channels; the top byte is kept as the colour bytes are
    // mixed); pitches in bytes.
    void Scale(const uint32_t* src, int srcPitch, uint32_t* dst, int dstPitch);
    int DstWidth() const { return dstW_; }
    int DstHeight() const { return dstH_; }

    // One axis: for each output pixel the first source pixel and the weight (0..256) of the one after.
    struct Tap {
        int first;
        int weight;
    };
    static std::vector<Tap> Taps(int src, int dst);

private:
    int srcW_ = 0, srcH_ = 0, dstW_ = 0, dstH_ = 0;
    std::vector<Tap> cols_, rows_;
    std::vector<uint32_t> line_[2];   // source rows scaled across, cached by row
    int lineRow_[2] = {-1, -1};
    const uint32_t* _Line(const uint32_t* src, int srcPitch, int row, int slot);
};

// The mix of two 32-bit pixels, byte by byte: (a * (256 - w) + b * w) / 256, rounded.
inline uint32_t MixPixel(uint32_t a, uint32_t b, int w)
{
    const uint32_t iw = 256 - uint32_t(w);
    const uint32_t rb = (((a & 0x00FF00FFu) * iw + (b & 0x00FF00FFu) * uint32_t(w) + 0x00800080u) >> 8) & 0x00FF00FFu;
    const uint32_t ga = ((((a >> 8) & 0x00FF00FFu) * iw + ((b >> 8) & 0x00FF00FFu) * uint32_t(w) + 0x00800080u) >> 8) & 0x00FF00FFu;
    return rb | (ga << 8);
}
