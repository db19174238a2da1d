/*
 * Counts the distinct colours of an RGBA picture and rewrites its pixels from a palette chosen by
 * libimagequant. Both functions go by the colour bytes alone, so a difference in alpha neither
 * adds a colour nor sways the palette. The caller's pixels are written only after every library
 * step has succeeded.
 */
#include "kit/ImageQuantiser.h"

#include <libimagequant.h>

#include <unordered_set>
#include <vector>

int CountColours(int width, int height, const uint8_t* rgba, int limit)
{
    std::unordered_set<uint32_t> seen;
    const size_t n = size_t(width) * size_t(height);
    // With a limit of 256 the loop ends once a 257th colour is in the set, so 257 means "too many"
    // without a scan of the rest.
    for (size_t i = 0; i < n && int(seen.size()) <= limit; ++i)
        seen.insert(uint32_t(rgba[4 * i]) << 16 | uint32_t(rgba[4 * i + 1]) << 8 | rgba[4 * i + 2]);
    return int(seen.size());
}

bool QuantiseColours(int width, int height, uint8_t* rgba, int colours, bool dither, std::string* error)
{
    auto fail = [&](const char* what) {
        if (error)
            *error = what;
        return false;
    };
    if (width <= 0 || height <= 0 || colours < 2 || colours > 256)
        return fail("cannot reduce the colours of this picture");
    // the palette is of colours only: alpha is stored apart, so it takes no part in the choice
    const size_t n = size_t(width) * size_t(height);
    std::vector<uint8_t> opaque(rgba, rgba + 4 * n);
    for (size_t i = 0; i < n; ++i)
        opaque[4 * i + 3] = 255;
    liq_attr* attr = liq_attr_create();
    if (!attr)
        return fail("the colour quantiser cannot start");
    liq_set_max_colors(attr, colours);
    // The library reads these pixels without taking a copy, so opaque has to outlive image.
    liq_image* image = liq_image_create_rgba(attr, opaque.data(), width, height, 0);
    liq_result* result = nullptr;
    bool ok = image && liq_image_quantize(image, attr, &result) == LIQ_OK;
    std::vector<uint8_t> index(n);
    if (ok) {
        liq_set_dithering_level(result, dither ? 1.0f : 0.0f);
        ok = liq_write_remapped_image(result, image, index.data(), index.size()) == LIQ_OK;
    }
    if (ok) {
        // Remapping can still refine the palette, so it is fetched after the indices are written.
        const liq_palette* pal = liq_get_palette(result);
        for (size_t i = 0; i < n; ++i) {
            const liq_color& c = pal->entries[index[i] < pal->count ? index[i] : 0];
            rgba[4 * i] = c.r;
            rgba[4 * i + 1] = c.g;
            rgba[4 * i + 2] = c.b;
        }
    }
    if (result)
        liq_result_destroy(result);
    if (image)
        liq_image_destroy(image);
    liq_attr_destroy(attr);
    return ok ? true : fail("the colour quantiser failed on this picture");
}
