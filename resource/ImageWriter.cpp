/*
 * Turns top-down RGBA pixels into a complete stored picture held in a string. EncodeImage checks
 * the options, has BuildPlanes make the palette and the bottom-up padded colour rows, then writes
 * the header, palette and rows for the chosen format. For "CM" and "AM" the rows first pass
 * through StoredRows, which may drop the padding, and then through PackRuns unless raw storage is
 * asked for. Sizes and offsets in those headers are taken from the finished strings, so the parts
 * must be built before the header is filled.
 */
#include "resource/ImageWriter.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace {

// Appends the low 16 bits, low byte first; higher bits are dropped.
void Put16(std::string& s, uint32_t v)
{
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
void Put32(std::string& s, uint32_t v)
{
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}
// Overwrites bytes in place, so the string must already reach past at + 1; EncodeImage sizes the
// header before using it.
void Set16(std::string& s, size_t at, uint32_t v)
{
    s[at] = char(v & 0xFF);
    s[at + 1] = char((v >> 8) & 0xFF);
}
void Set32(std::string& s, size_t at, uint32_t v)
{
    Set16(s, at, v & 0xFFFF);
    Set16(s, at + 2, v >> 16);
}

// Returns false so that a caller can report and leave in one statement; a null error just loses
// the text.
bool Fail(std::string* error, const std::string& why)
{
    if (error)
        *error = why;
    return false;
}

// Bottom-up padded rows -> the stored form (padded or packed rows).
std::vector<uint8_t> StoredRows(const std::vector<uint8_t>& padded, int width, int height, int bits, bool packedRows)
{
    if (!packedRows)
        return padded;
    // At 24 bits, a width of 3 gives 9 raw bytes in a pitch of 12, so the last 3 bytes of each row
    // are left out.
    const size_t raw = size_t(RawRowBytes(width, bits)), pitch = size_t(PaddedRowBytes(width, bits));
    std::vector<uint8_t> out(raw * height);
    for (int r = 0; r < height; ++r)
        std::memcpy(out.data() + r * raw, padded.data() + r * pitch, raw);
    return out;
}

}  // namespace

// Encodes whole units only: bytes left over after length / unit are not stored, so the caller must
// pass a length that divides evenly. The one-byte units A A B C C D D D become 82 A, 03 B C C, 83
// D.
std::string PackRuns(const uint8_t* data, size_t length, int unit)
{
    std::string out;
    const size_t units = unit > 0 ? length / unit : 0;
    auto same = [&](size_t a, size_t b) { return std::memcmp(data + a * unit, data + b * unit, unit) == 0; };
    size_t i = 0;
    while (i < units) {
        size_t run = 1;
        // 127 is the longest run, since its control byte 0x80 + 127 is already 0xFF. Runs may
        // continue across row ends, as the data is seen as one sequence.
        while (i + run < units && run < 127 && same(i, i + run))
            ++run;
        if (run >= 2) {
            out += char(0x80 + run);
            out.append(reinterpret_cast<const char*>(data + i * unit), unit);
            i += run;
            continue;
        }
        // literals up to the next run of three equal units
        size_t n = 1;
        while (i + n < units && n < 127) {
            // A pair inside literals is not worth a break: at one byte per unit, its run takes two
            // bytes as well, and resuming the literals costs another control byte. The bound on i
            // + n + 2 keeps the comparison inside the data.
            if (i + n + 2 < units && same(i + n, i + n + 1) && same(i + n, i + n + 2))
                break;
            ++n;
        }
        out += char(n);
        out.append(reinterpret_cast<const char*>(data + i * unit), n * unit);
        i += n;
    }
    return out;
}

// Produces rows bottom first and padded, with 4-byte palette entries. Up to 8 bits the exact
// colours are used if they fit; otherwise 8 bits falls back to a fixed palette and 4 bits fails.
// At 16 and 32 bits the palette carries the three colour masks, and at 24 bits it stays empty.
// Alpha is ignored.
bool BuildPlanes(int width, int height, const uint8_t* rgba, int bits, EncodedPlanes* planes, std::string* error)
{
    if (width <= 0 || height <= 0 || !rgba || !planes)
        return Fail(error, "empty picture");
    if (RunUnit(bits) == 0)
        return Fail(error, "bits per pixel must be 4, 8, 16, 24 or 32");
    planes->bits = bits;
    planes->palette.clear();
    const size_t pitch = size_t(PaddedRowBytes(width, bits));
    // The zero fill gives clean padding bytes and lets the 4-bit case build a byte from two halves
    // with |=.
    planes->rows.assign(pitch * height, 0);
    auto px = [&](int x, int y) { return rgba + (size_t(y) * width + x) * 4; };

    if (bits <= 8) {
        const size_t limit = size_t(1) << bits;
        std::map<uint32_t, int> index;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = px(x, y);
                uint32_t key = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
                if (!index.count(key)) {
                    // Tested only for a colour not seen before, so exactly 16 or 256 colours still
                    // fit and the next new one leaves both loops.
                    if (index.size() >= limit)
                        goto quantise;
                    index.emplace(key, 0);
                }
            }
        {
            // The map iterates by ascending key, so palette order depends on red, then green, then
            // blue, not on where colours appear. The enclosing braces keep n out of scope at the
            // label; a goto may not jump past its initialisation into its scope.
            int n = 0;
            for (auto& [key, i] : index) {
                i = n++;
                planes->palette.push_back(uint8_t(key));          // blue
                planes->palette.push_back(uint8_t(key >> 8));     // green
                planes->palette.push_back(uint8_t(key >> 16));    // red
                planes->palette.push_back(0);
            }
            for (int y = 0; y < height; ++y) {
                // Row 0 of the source is the top and lands in the last stored row: with height 3,
                // y = 0 goes to row 2.
                uint8_t* row = planes->rows.data() + size_t(height - 1 - y) * pitch;
                for (int x = 0; x < width; ++x) {
                    const uint8_t* p = px(x, y);
                    int i = index[(uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]];
                    if (bits == 8)
                        row[x] = uint8_t(i);
                    else
                        row[x / 2] |= uint8_t((x & 1) ? i : i << 4);
                }
            }
            return true;
        }
    quantise:
        if (bits == 4)
            return Fail(error, "more than 16 colours do not fit 4 bits per pixel");
        // more than 256 colours: a fixed 3-3-2 palette, nearest level per channel
        for (int i = 0; i < 256; ++i) {
            // Blue sits in the low 2 bits, green in the next 3 and red in the top 3, which must
            // match how the pixel index is put together below.
            planes->palette.push_back(uint8_t(((i & 3) * 255) / 3));
            planes->palette.push_back(uint8_t((((i >> 2) & 7) * 255) / 7));
            planes->palette.push_back(uint8_t(((i >> 5) * 255) / 7));
            planes->palette.push_back(0);
        }
        for (int y = 0; y < height; ++y) {
            uint8_t* row = planes->rows.data() + size_t(height - 1 - y) * pitch;
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = px(x, y);
                // Adding 127 before dividing rounds to the nearest level. Pixel (200, 100, 50)
                // gives r 5, g 3, b 1, index 173, whose palette colour is red 182, green 109, blue
                // 85.
                int r = (p[0] * 7 + 127) / 255, g = (p[1] * 7 + 127) / 255, b = (p[2] * 3 + 127) / 255;
                row[x] = uint8_t((r << 5) | (g << 2) | b);
            }
        }
        return true;
    }

    if (bits == 16 || bits == 32) {
        const uint32_t masks[3] = {bits == 16 ? 0xF800u : 0xFF0000u, bits == 16 ? 0x07E0u : 0x00FF00u,
                                   bits == 16 ? 0x001Fu : 0x0000FFu};
        for (uint32_t m : masks)
            for (int k = 0; k < 4; ++k)
                planes->palette.push_back(uint8_t(m >> (8 * k)));
    }
    for (int y = 0; y < height; ++y) {
        uint8_t* row = planes->rows.data() + size_t(height - 1 - y) * pitch;
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = px(x, y);
            if (bits == 16) {
                // 5-6-5 layout matching the masks above: (255, 128, 0) becomes 0xFC00, stored as
                // 00 FC.
                uint32_t v = ((p[0] >> 3) << 11) | ((p[1] >> 2) << 5) | (p[2] >> 3);
                row[2 * x] = uint8_t(v);
                row[2 * x + 1] = uint8_t(v >> 8);
            } else if (bits == 24) {
                row[3 * x] = p[2];
                row[3 * x + 1] = p[1];
                row[3 * x + 2] = p[0];
            } else {
                row[4 * x] = p[2];
                row[4 * x + 1] = p[1];
                row[4 * x + 2] = p[0];
                row[4 * x + 3] = 0;
            }
        }
    }
    return true;
}

void BlackUnderTransparency(int width, int height, uint8_t* rgba, int alphaLevels)
{
    const size_t n = size_t(width) * size_t(height);
    for (size_t i = 0; i < n; ++i) {
        uint8_t* p = rgba + 4 * i;
        // Must use the same rounding as the alpha plane in EncodeImage. With 17 levels, alpha 7
        // gives 239 / 255 = 0 and is hidden, while 8 gives 255 / 255 = 1 and keeps its colour.
        const bool hidden = alphaLevels == 17 ? (p[3] * 16 + 127) / 255 == 0 : p[3] == 0;
        if (hidden)
            p[0] = p[1] = p[2] = 0;
    }
}

bool EncodeImage(int width, int height, const uint8_t* rgba, const ImageEncodeOptions& o, std::string* out,
                 std::string* error)
{
    if (!out)
        return Fail(error, "no output");
    out->clear();
    if (o.kind != kImageBM && o.kind != kImageCM && o.kind != kImageAM)
        return Fail(error, "format must be bm, cm or am");
    if (o.kind == kImageAM && o.alphaLevels != 17 && o.alphaLevels != 256)
        return Fail(error, "alpha must be 17 or 256");
    // These two headers hold width and height in 16-bit fields.
    if (o.kind != kImageBM && (width > 65535 || height > 65535))
        return Fail(error, "\"CM\" and \"AM\" pictures are at most 65535 pixels on a side");
    std::vector<uint8_t> cleared;
    if (o.kind == kImageAM && !o.keepHiddenColour) {
        cleared.assign(rgba, rgba + size_t(width) * size_t(height) * 4);
        BlackUnderTransparency(width, height, cleared.data(), o.alphaLevels);
        rgba = cleared.data();
    }
    EncodedPlanes planes;
    if (!BuildPlanes(width, height, rgba, o.bits, &planes, error))
        return false;
    const int paletteCount = int(planes.palette.size() / 4);
    std::string& s = *out;

    if (o.kind == kImageBM) {
        // The palette size moves the pixel data: 10 colours at 8 bits start it at 54 + 40 = 94,
        // the three masks at 16 bits at 54 + 12 = 66.
        const uint32_t offset = uint32_t(kBmHeadersSize + planes.palette.size());
        s = "BM";
        Put32(s, uint32_t(offset + planes.rows.size()));
        Put32(s, 0);
        Put32(s, offset);
        Put32(s, 40);
        Put32(s, uint32_t(width));
        Put32(s, uint32_t(height));
        Put16(s, 1);
        Put16(s, uint32_t(o.bits));
        Put32(s, (o.bits == 16 || o.bits == 32) ? kBiBitfields : kBiRgb);
        Put32(s, uint32_t(planes.rows.size()));
        Put32(s, 2835);
        Put32(s, 2835);
        // The masks at 16 and 32 bits are not palette colours, so they are not counted here.
        Put32(s, o.bits <= 8 ? uint32_t(paletteCount) : 0);
        Put32(s, 0);
        s.append(planes.palette.begin(), planes.palette.end());
        s.append(planes.rows.begin(), planes.rows.end());
        return true;
    }

    const int unit = RunUnit(o.bits);
    bool packedRows = o.packedRows;
    // whole units are needed for packing: 24-bit padded rows may not make them
    if (!o.raw && !packedRows && planes.rows.size() % unit != 0)
        packedRows = true;
    std::vector<uint8_t> colourRows = StoredRows(planes.rows, width, height, o.bits, packedRows);
    std::string colour = o.raw ? std::string(colourRows.begin(), colourRows.end())
                               : PackRuns(colourRows.data(), colourRows.size(), unit);
    std::string palette3;
    // The stored palette drops the fourth byte of each entry; at 16 and 32 bits that byte is the
    // top byte of a mask, which is 0.
    for (int i = 0; i < paletteCount; ++i)
        palette3.append(reinterpret_cast<const char*>(planes.palette.data() + 4 * i), 3);

    if (o.kind == kImageCM) {
        s.assign(kCmHeaderSize, '\0');
        s[0] = 'C';
        s[1] = 'M';
        Set16(s, 6, uint32_t(width));
        Set16(s, 8, uint32_t(height));
        Set16(s, 10, uint32_t(paletteCount));
        s[12] = char(o.bits);
        s[13] = char(o.raw ? 0 : 1);
        s[14] = 1;
        // Counted from the start of the picture, not of any archive around it.
        Set32(s, 16, uint32_t(kCmHeaderSize + palette3.size()));
        Set32(s, 20, uint32_t(colour.size()));
        s += palette3;
        s += colour;
        return true;
    }

    // the alpha plane: top row first, one byte per pixel, stored like the colour rows
    const size_t apitch = size_t(PaddedRowBytes(width, 8));
    std::vector<uint8_t> alphaPadded(apitch * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // rgba may point at the cleared copy by now; its alpha bytes are unchanged, since only
            // colour was blackened.
            uint8_t a = rgba[(size_t(y) * width + x) * 4 + 3];
            // 17 levels map 0..255 to 0..16: 128 becomes 8 and 255 becomes 16.
            alphaPadded[y * apitch + x] = o.alphaLevels == 17 ? uint8_t((a * 16 + 127) / 255) : a;
        }
    // Follows the row form settled for the colours, including a switch to unpadded rows made for
    // 24-bit packing.
    std::vector<uint8_t> alphaRows = StoredRows(alphaPadded, width, height, 8, packedRows);
    std::string alpha = o.raw ? std::string(alphaRows.begin(), alphaRows.end())
                              : PackRuns(alphaRows.data(), alphaRows.size(), 1);
    // With 10 palette colours this is 48 + 30 = 78, and the alpha data follows directly behind the
    // colour data.
    const uint32_t colourOffset = uint32_t(kAmHeaderSize + palette3.size());
    s.assign(kAmHeaderSize, '\0');
    s[0] = 'A';
    s[1] = 'M';
    Set16(s, 6, uint32_t(width));
    Set16(s, 8, uint32_t(height));
    Set16(s, 10, uint32_t(width));
    Set16(s, 12, uint32_t(height));
    Set16(s, 18, uint32_t(paletteCount));
    s[20] = char(o.bits);
    s[21] = char(o.raw ? 0 : 1);
    // The values that AlphaKind() reports: 1 for 17 levels, 2 for 256.
    s[22] = char(o.alphaLevels == 17 ? 1 : 2);
    s[24] = 1;
    Set32(s, 26, colourOffset);
    Set32(s, 30, uint32_t(colour.size()));
    Set32(s, 34, uint32_t(colourOffset + colour.size()));
    Set32(s, 38, uint32_t(alpha.size()));
    s[42] = char(o.raw ? 0 : 1);
    // The order palette, colour, alpha is what the offsets at 26 and 34 assume.
    s += palette3;
    s += colour;
    s += alpha;
    return true;
}
