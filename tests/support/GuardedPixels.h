// Pixel memory with guard bytes on every side, for proving that a pixel loop writes only the
// rectangle it was given. Each row has guard bytes before and after it, and guard rows lie
// above and below; the guards hold a pattern that no loop would write by chance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

class CGuardedPixels {
public:
    static constexpr int kGuard = 48;   // bytes on each side of a row, and guard rows of that many bytes

    // Pixels random; extra pads the pitch beyond the guards so rows do not always share an alignment.
    CGuardedPixels(int width, int height, int bytesPerPixel, std::mt19937& rng)
        : width_(width), height_(height), bpp_(bytesPerPixel)
    {
        // rows start on 4-byte boundaries, as the surfaces' do (the row loops read whole pixels)
        pitch_ = (2 * kGuard + width * bytesPerPixel + int(rng() % 16) + 3) & ~3;
        guardRows_ = (kGuard + pitch_ - 1) / pitch_;
        mem_.resize(static_cast<size_t>(pitch_) * (height + 2 * guardRows_));
        for (size_t i = 0; i < mem_.size(); ++i)
            mem_[i] = Pattern(i);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width * bytesPerPixel; ++x)
                Bits()[static_cast<ptrdiff_t>(y) * pitch_ + x] = uint8_t(rng());
    }

    int Width() const { return width_; }
    int Height() const { return height_; }
    int Pitch() const { return pitch_; }
    int Bpp() const { return bpp_; }
    // The first pixel.
    uint8_t* Bits() { return mem_.data() + static_cast<size_t>(guardRows_) * pitch_ + kGuard; }
    const uint8_t* Bits() const { return mem_.data() + static_cast<size_t>(guardRows_) * pitch_ + kGuard; }
    uint8_t* At(int x, int y) { return Bits() + static_cast<ptrdiff_t>(y) * pitch_ + x * bpp_; }

    // Empty when every guard byte holds its pattern; otherwise where the first one differs.
    std::string GuardDamage() const
    {
        for (size_t i = 0; i < mem_.size(); ++i) {
            if (Inside(i) || mem_[i] == Pattern(i))
                continue;
            const ptrdiff_t off = static_cast<ptrdiff_t>(i) - (static_cast<ptrdiff_t>(guardRows_) * pitch_ + kGuard);
            const ptrdiff_t row = off >= 0 ? off / pitch_ : -1 - (-off - 1) / pitch_;
            return "guard byte at row " + std::to_string(row) + ", byte " + std::to_string(off - row * pitch_) +
                   " of a " + std::to_string(width_ * bpp_) + "-byte row";
        }
        return {};
    }

    // Empty when every pixel byte outside (x, y, w, h) equals before's and the guards hold.
    std::string ChangedOutside(const CGuardedPixels& before, int x, int y, int w, int h) const
    {
        return ChangedOutsideBytes(before, x * bpp_, y, w * bpp_, h);
    }
    // The same with the allowed columns in bytes (loops that may end inside a pixel).
    std::string ChangedOutsideBytes(const CGuardedPixels& before, int byteX, int y, int byteW, int h) const
    {
        std::string g = GuardDamage();
        if (!g.empty())
            return g;
        for (int r = 0; r < height_; ++r)
            for (int c = 0; c < width_ * bpp_; ++c) {
                if (r >= y && r < y + h && c >= byteX && c < byteX + byteW)
                    continue;
                if (Bits()[static_cast<size_t>(r) * pitch_ + c] != before.Bits()[static_cast<size_t>(r) * before.pitch_ + c])
                    return "pixel byte " + std::to_string(c) + " of row " + std::to_string(r) + " outside bytes " +
                           std::to_string(byteX) + ".." + std::to_string(byteX + byteW) + " of rows " +
                           std::to_string(y) + ".." + std::to_string(y + h);
            }
        return {};
    }

    // Pixel bytes only (the guards are checked on their own).
    bool SamePixels(const CGuardedPixels& o) const
    {
        for (int r = 0; r < height_; ++r)
            for (int c = 0; c < width_ * bpp_; ++c)
                if (Bits()[static_cast<size_t>(r) * pitch_ + c] != o.Bits()[static_cast<size_t>(r) * o.pitch_ + c])
                    return false;
        return true;
    }

private:
    static uint8_t Pattern(size_t i) { return uint8_t(0xA5 ^ (i * 37)); }
    bool Inside(size_t i) const
    {
        const ptrdiff_t off = static_cast<ptrdiff_t>(i) - (static_cast<ptrdiff_t>(guardRows_) * pitch_ + kGuard);
        if (off < 0)
            return false;
        const ptrdiff_t row = off / pitch_, col = off % pitch_;
        return row < height_ && col < width_ * bpp_;
    }

    int width_, height_, bpp_, pitch_ = 0, guardRows_ = 0;
    std::vector<uint8_t> mem_;
};
