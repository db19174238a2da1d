/*
 * Sorts Shift-JIS characters into classes for line breaking and replaces two-letter macros in
 * text. The character sets are built on first use, and the macro values live in one table that
 * SetTextMacro changes and ExpandTextMacros reads.
 */
#include "text/TextCodes.h"

#include <cstring>
#include <string>

#include "platform/Encoding.h"

namespace {

// The widths are kept apart so that half of a two-byte character never matches a one-byte member.
struct CharSet {
    std::string single;   // one-byte members
    std::string dbcs;     // two-byte members, in pairs

    bool Has(const uint8_t* ch, int n) const
    {
        if (n == 1)
            return std::memchr(single.data(), ch[0], single.size()) != nullptr;
        // Steps by whole pairs; a match across two neighbouring characters would be false.
        for (size_t i = 0; i + 1 < dbcs.size(); i += 2)
            if (uint8_t(dbcs[i]) == ch[0] && uint8_t(dbcs[i + 1]) == ch[1])
                return true;
        return false;
    }
};

const CharSet& Hanging()
{
    // ")]>}､｡!?" and "’”）〕］｝〉》」』】、。，．・：；？！ー　♪゛"
    static const CharSet set{std::string(")]>}\xA4\xA1!?"),
                             Utf8ToSjis("’”）〕］｝〉》」』】、。，．・：；？！ー　♪゛")};
    return set;
}

const CharSet& Opening()
{
    // "([<{" and "‘“（〔［｛〈《「『【"
    static const CharSet set{std::string("([<{"), Utf8ToSjis("‘“（〔［｛〈《「『【")};
    return set;
}

struct Macro {
    const char* name;
    std::string value;
    bool set;
};

// Names must be lower case here, as FindMacro lowers only the name it is given.
Macro g_macros[3] = {{"fn", {}, false}, {"sn", {}, false}, {"nn", {}, false}};

// Only the first two letters count. An empty name fails before its second byte is read.
Macro* FindMacro(const char* name)
{
    if (!name)
        return nullptr;
    for (Macro& m : g_macros) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(name[0]) == m.name[0] && name[0] && lower(name[1]) == m.name[1])
            return &m;
    }
    return nullptr;
}

}  // namespace

bool IsHangingChar(const uint8_t* ch, int n) { return Hanging().Has(ch, n); }
bool IsOpeningBracket(const uint8_t* ch, int n) { return Opening().Has(ch, n); }

// Unknown names are ignored.
void SetTextMacro(const char* name, const char* value)
{
    if (Macro* m = FindMacro(name)) {
        m->set = value != nullptr;
        m->value = value ? value : "";
    }
}

const char* TextMacro(const char* name)
{
    // A macro without a value gives an empty string, not null. The pointer holds only until that
    // macro is set again.
    Macro* m = FindMacro(name);
    return m ? m->value.c_str() : nullptr;
}

size_t ExpandTextMacros(const char* text, char* out, size_t size)
{
    if (!out || size == 0)
        return 0;
    size_t o = 0;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text ? text : "");
    auto put = [&](const char* s, size_t n) {
        // Copies all n bytes or none, keeping one for the NUL: with size 8 and 6 bytes written, a
        // two-byte character is refused.
        if (o + n > size - 1)
            return false;
        std::memcpy(out + o, s, n);
        o += n;
        return true;
    };
    while (*p) {
        if (IsSjisLead(*p)) {
            if (!p[1])
                break;   // a lead byte without its trail ends the text
            if (!put(reinterpret_cast<const char*>(p), 2))
                break;
            p += 2;
            continue;
        }
        if (*p == '#' && p[1] && p[2]) {
            char name[3] = {char(p[1]), char(p[2]), 0};
            // With an unknown name the "#" is copied as ordinary text. Values are not searched for
            // further macros.
            if (Macro* m = FindMacro(name)) {
                // a value is copied up to the room left, whole characters only
                const uint8_t* v = reinterpret_cast<const uint8_t*>(m->value.c_str());
                while (*v) {
                    size_t n = (IsSjisLead(*v) && v[1]) ? 2 : 1;
                    if (!put(reinterpret_cast<const char*>(v), n))
                        break;
                    v += n;
                }
                p += 3;
                continue;
            }
        }
        if (!put(reinterpret_cast<const char*>(p), 1))
            break;
        ++p;
    }
    out[o] = 0;
    return o;
}
