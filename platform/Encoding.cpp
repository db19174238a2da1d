#include "platform/Encoding.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace {

#ifdef __EMSCRIPTEN__
// the browser build's C library knows the encoding by its plain name (without the vendor's
// few extra rows)
const char kSjis[] = "SJIS";
#else
const char kSjis[] = "CP932";
#endif

// The converter for a pair of encodings, opened once per thread: opening one costs far more
// than converting a line of text.
iconv_t ConverterFor(const char* to, const char* from)
{
    struct Cached {
        const char* to;
        const char* from;
        iconv_t cd;
    };
    struct Cache {
        Cached slots[4] = {};
        ~Cache()
        {
            for (Cached& c : slots)
                if (c.to)
                    iconv_close(c.cd);
        }
    };
    thread_local Cache perThread;
    Cached* cache = perThread.slots;
    for (Cached& c : perThread.slots) {
        if (c.to && !std::strcmp(c.to, to) && !std::strcmp(c.from, from)) {
            iconv(c.cd, nullptr, nullptr, nullptr, nullptr);   // back to the initial state
            return c.cd;
        }
    }
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return cd;
    for (Cached& c : perThread.slots) {
        if (!c.to) {
            c = {to, from, cd};
            return cd;
        }
    }
    // more pairs than the cache holds: the oldest makes room
    iconv_close(cache[0].cd);
    cache[0] = {to, from, cd};
    return cd;
}

// Converts the whole input; stops at the first character that has no form in the target.
bool Convert(const char* to, const char* from, std::string_view in, std::string& out, size_t* bad)
{
    out.clear();
    iconv_t cd = ConverterFor(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        if (bad)
            *bad = 0;
        return false;
    }
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    bool ok = true;
    char buf[256];
    while (left > 0) {
        char* dst = buf;
        size_t room = sizeof buf;
        size_t r = iconv(cd, &src, &left, &dst, &room);
        out.append(buf, dst - buf);
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            ok = false;
            if (bad)
                *bad = in.size() - left;
            break;
        }
    }
    return ok;
}

std::string Lossy(const char* to, const char* from, std::string_view in, bool fromSjis)
{
    std::string out, part;
    size_t pos = 0;
    while (pos < in.size()) {
        size_t bad = 0;
        if (Convert(to, from, in.substr(pos), part, &bad)) {
            out += part;
            break;
        }
        out += part;
        out += '?';
        size_t skip = 1;
        if (fromSjis && IsSjisLead(static_cast<uint8_t>(in[pos + bad])) && pos + bad + 1 < in.size())
            skip = 2;
        else if (!fromSjis) {
            uint8_t c = static_cast<uint8_t>(in[pos + bad]);
            // The lead byte gives the length of the UTF-8 sequence, so 0xE3 skips 3 bytes and
            // leaves one '?' instead of three. A skip past the end just ends the loop.
            skip = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        }
        pos += bad + skip;
    }
    return out;
}

}  // namespace

bool SjisToUtf8(std::string_view sjis, std::string& out, size_t* badOffset)
{
    return Convert("UTF-8", kSjis, sjis, out, badOffset);
}

bool Utf8ToSjis(std::string_view utf8, std::string& out, size_t* badOffset)
{
    return Convert(kSjis, "UTF-8", utf8, out, badOffset);
}

std::string SjisToUtf8(std::string_view sjis) { return Lossy("UTF-8", kSjis, sjis, true); }
std::string Utf8ToSjis(std::string_view utf8) { return Lossy(kSjis, "UTF-8", utf8, false); }

uint32_t SjisCharToCodePoint(uint8_t lead, uint8_t trail)
{
    char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    std::string u;
    if (!Convert("UTF-32LE", kSjis, std::string_view(in, IsSjisLead(lead) ? 2 : 1), u, nullptr) || u.size() < 4)
        return 0;
    return static_cast<uint8_t>(u[0]) | (static_cast<uint8_t>(u[1]) << 8) | (static_cast<uint8_t>(u[2]) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(u[3])) << 24);
}
