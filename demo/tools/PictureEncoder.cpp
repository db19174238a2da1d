/*
 * Turns top-first picture rows into three file layouts built in a string, with multi-byte fields
 * stored low byte first. Each encoder calls Check before anything else, because the helpers index
 * pixels and palette without testing bounds. It then prepares the colour data, lays down a zeroed
 * header, patches fields at fixed offsets and appends palette and data in the order those offsets
 * promise. A refused picture returns false and leaves the output string untouched.
 */
#include "demo/tools/PictureEncoder.h"

#include <cstring>

namespace {

// Overwrites bytes already in the string, so the header must have its full length first. Bits
// above the low 16 are dropped.
void Put16(std::string& s, size_t at, uint32_t v)
{
    s[at] = char(v & 0xFF);
    s[at + 1] = char((v >> 8) & 0xFF);
}
void Put32(std::string& s, size_t at, uint32_t v)
{
    Put16(s, at, v & 0xFFFF);
    Put16(s, at + 2, v >> 16);
}

// Bottom-up rows in Windows order (b, g, r); padded to 4 bytes or packed.
std::string Rows(const CPictureData& d, bool padded)
{
    // Source rows are packed, so raw is also the source stride. Five pixels at 24 bits give raw 15
    // and a padded row of 16.
    size_t unit = d.bitsPerPixel / 8, raw = size_t(d.width) * unit, row = padded ? (raw + 3) & ~size_t(3) : raw;
    std::string out(row * d.height, '\0');
    for (int y = 0; y < d.height; ++y) {
        // Output row 0 takes the last source row; with height 3, y = 0, 1, 2 reads rows 2, 1, 0.
        const uint8_t* src = &d.pixels[size_t(d.height - 1 - y) * raw];
        char* dst = &out[size_t(y) * row];
        // One-byte pixels are palette indices with no channels to swap, so the row is copied
        // whole.
        if (unit == 1) std::memcpy(dst, src, raw);
        else
            for (int x = 0; x < d.width; ++x) {
                dst[x * 3] = char(src[x * 3 + 2]);
                dst[x * 3 + 1] = char(src[x * 3 + 1]);
                dst[x * 3 + 2] = char(src[x * 3]);
            }
    }
    return out;
}

// Run-length packing in units of `unit` bytes: 0x80 + n repeats one unit n times, n (1..127)
// copies n units.
std::string Pack(const std::string& data, size_t unit)
{
    std::string out;
    // Counts whole units only, which is why callers pass rows without padding: pad bytes would
    // shift later pixels off their unit boundaries.
    size_t n = data.size() / unit, i = 0;
    auto same = [&](size_t a, size_t b) { return !std::memcmp(&data[a * unit], &data[b * unit], unit); };
    while (i < n) {
        // The cap of 127 keeps the control byte within 0x80 + 127 = 255. A longer run simply
        // continues under another control byte.
        size_t run = 1;
        while (i + run < n && run < 127 && same(i, i + run)) ++run;
        if (run >= 2) {
            out += char(0x80 + run);
            out.append(data, i * unit, unit);
            i += run;
            continue;
        }
        // Unit i already differs from its successor. The literal grows until the next unit would
        // start a pair, leaving that pair to the run branch: 1 2 3 3 becomes 02 01 02, then 82 03.
        size_t lit = 1;
        while (i + lit < n && lit < 127 && !(i + lit + 1 < n && same(i + lit, i + lit + 1))) ++lit;
        out += char(lit);
        out.append(data, i * unit, lit * unit);
        i += lit;
    }
    return out;
}

bool Check(const CPictureData& d, std::string* error)
{
    size_t unit = d.bitsPerPixel / 8;
    // Both dimensions must fit the 16-bit header fields of CM and AM. The palette must hold
    // exactly 256 * 3 = 768 bytes, since the palette loops read all 256 entries.
    if (d.width <= 0 || d.height <= 0 || d.width > 65535 || d.height > 65535 || (unit != 1 && unit != 3) ||
        d.pixels.size() != size_t(d.width) * d.height * unit || (unit == 1 && d.palette.size() != 768)) {
        if (error) *error = "bad picture data";
        return false;
    }
    return true;
}

// Colour data in its smaller form: packed rows run-length coded, or raw padded rows.
void ColourData(const CPictureData& d, std::string& bytes, bool& packed)
{
    std::string raw = Rows(d, true);
    std::string rle = Pack(Rows(d, false), d.bitsPerPixel / 8);
    // Data with few repeats can grow by its control bytes, so raw rows win then, and also on a
    // tie.
    packed = rle.size() < raw.size();
    bytes = packed ? rle : raw;
}

std::string Palette3(const CPictureData& d)
{
    std::string pal;
    // An empty result makes the entry count 0 and puts the colour data directly behind the header.
    if (d.bitsPerPixel != 8) return pal;
    for (int i = 0; i < 256; ++i) {
        pal += char(d.palette[i * 3 + 2]);
        pal += char(d.palette[i * 3 + 1]);
        pal += char(d.palette[i * 3]);
    }
    return pal;
}

}   // namespace

bool EncodeBM(const CPictureData& d, std::string& out, std::string* error)
{
    if (!Check(d, error)) return false;
    std::string rows = Rows(d, true);
    // The 54 bytes are the 14-byte file header and the 40-byte info header. With 256 four-byte
    // palette entries, pixels start at 54 + 1024 = 1078.
    uint32_t palBytes = d.bitsPerPixel == 8 ? 1024 : 0, offset = 54 + palBytes;
    out.assign(offset, '\0');
    out[0] = 'B';
    out[1] = 'M';
    Put32(out, 2, uint32_t(offset + rows.size()));
    Put32(out, 10, offset);
    Put32(out, 14, 40);
    Put32(out, 18, uint32_t(d.width));
    // A positive height marks a bitmap as bottom-up, matching the order Rows produces.
    Put32(out, 22, uint32_t(d.height));
    Put16(out, 26, 1);
    Put16(out, 28, uint32_t(d.bitsPerPixel));
    Put32(out, 34, uint32_t(rows.size()));
    Put32(out, 38, 2835);
    Put32(out, 42, 2835);
    if (palBytes) {
        Put32(out, 46, 256);
        for (int i = 0; i < 256; ++i) {
            // Entries are four bytes wide here; the fourth stays zero from the assign above.
            out[54 + i * 4] = char(d.palette[i * 3 + 2]);
            out[54 + i * 4 + 1] = char(d.palette[i * 3 + 1]);
            out[54 + i * 4 + 2] = char(d.palette[i * 3]);
        }
    }
    out += rows;
    return true;
}

bool EncodeCM(const CPictureData& d, std::string& out, std::string* error)
{
    if (!Check(d, error)) return false;
    std::string data;
    bool packed = false;
    ColourData(d, data, packed);
    std::string pal = Palette3(d);
    out.assign(32, '\0');
    out[0] = 'C';
    out[1] = 'M';
    Put16(out, 6, uint32_t(d.width));
    Put16(out, 8, uint32_t(d.height));
    Put16(out, 10, uint32_t(pal.size() / 3));
    out[12] = char(d.bitsPerPixel);
    out[13] = char(packed ? 1 : 0);
    out[14] = 1;
    // Start of the colour data: 32 without a palette, 32 + 768 = 800 with one.
    Put32(out, 16, uint32_t(32 + pal.size()));
    Put32(out, 20, uint32_t(data.size()));
    Put32(out, 2, uint32_t(32 + pal.size() + data.size()));
    out += pal;
    out += data;
    return true;
}

bool EncodeAM(const CPictureData& d, std::string& out, std::string* error)
{
    if (!Check(d, error)) return false;
    // Check does not look at the alpha plane, so its length is tested here before it is used.
    if (d.alpha.size() != size_t(d.width) * d.height) {
        if (error) *error = "alpha plane missing";
        return false;
    }
    std::string data;
    bool packed = false;
    ColourData(d, data, packed);
    // Alpha keeps its top-first order, unlike the colour rows, which Rows turns over.
    std::string alphaRaw(d.alpha.begin(), d.alpha.end());
    std::string alphaRle = Pack(alphaRaw, 1);
    // Chosen apart from the colour data, so one part may be packed while the other is raw; each
    // has its own flag.
    bool alphaPacked = alphaRle.size() < alphaRaw.size();
    const std::string& alpha = alphaPacked ? alphaRle : alphaRaw;
    std::string pal = Palette3(d);
    // Header, palette, colour and alpha follow one another without gaps, so the appends below must
    // keep this order.
    uint32_t colourAt = uint32_t(48 + pal.size()), alphaAt = colourAt + uint32_t(data.size());
    out.assign(48, '\0');
    out[0] = 'A';
    out[1] = 'M';
    Put32(out, 2, alphaAt + uint32_t(alpha.size()));
    Put16(out, 6, uint32_t(d.width));
    Put16(out, 8, uint32_t(d.height));
    Put16(out, 10, uint32_t(d.width));
    Put16(out, 12, uint32_t(d.height));
    Put16(out, 18, uint32_t(pal.size() / 3));
    out[20] = char(d.bitsPerPixel);
    out[21] = char(packed ? 1 : 0);
    out[22] = 2;
    out[24] = 1;
    Put32(out, 26, colourAt);
    Put32(out, 30, uint32_t(data.size()));
    Put32(out, 34, alphaAt);
    Put32(out, 38, uint32_t(alpha.size()));
    out[42] = char(alphaPacked ? 1 : 0);
    out += pal;
    out += data;
    out += alpha;
    return true;
}
