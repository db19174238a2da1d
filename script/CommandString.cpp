// String commands (category 1). Strings are bytes; Shift-JIS text is handled byte-wise.
// Every write stays inside the destination buffer: a result is cut at the end of the area the
// buffer lies in and always ends with its NUL.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "script/Script.h"

namespace {

constexpr uint8_t kWideDigitLead = 0x82;   // "０".."９" are 82 4F .. 82 58
constexpr uint8_t kWideDigitZero = 0x4F;
constexpr uint8_t kWideMinus[2] = {0x81, 0x7C};   // "－"
constexpr uint8_t kWidePlus[2] = {0x81, 0x7B};    // "＋"

bool IsLead(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Copies n bytes (source may overlap) and a NUL into a buffer of `capacity` bytes, cutting n.
void PutBytes(char* dst, uint32_t capacity, const char* src, size_t n)
{
    if (capacity == 0) {
        return;
    }
    if (n > capacity - 1) {
        n = capacity - 1;
    }
    std::memmove(dst, src, n);
    dst[n] = 0;
}

// Standard decimal conversion: blanks, a sign, digits; saturates at the int32 range.
int32_t ParseDecimal(const char* s)
{
    while (std::isspace(static_cast<unsigned char>(*s))) {
        ++s;
    }
    bool negative = false;
    if (*s == '-' || *s == '+') {
        negative = *s == '-';
        ++s;
    }
    int64_t v = 0;
    while (*s >= '0' && *s <= '9') {
        v = v * 10 + (*s - '0');
        if (v > int64_t(INT32_MAX) + 1) {
            v = int64_t(INT32_MAX) + 1;
        }
        ++s;
    }
    v = negative ? -v : v;
    if (v > INT32_MAX) {
        v = INT32_MAX;
    }
    return static_cast<int32_t>(v);
}

}  // namespace

int32_t ScriptTextToInt(const char* text, size_t length)
{
    const uint8_t* t = reinterpret_cast<const uint8_t*>(text);
    if (length == 0 || !IsLead(t[0])) {
        return ParseDecimal(text);
    }
    // full-width text: each two-byte digit becomes its half-width digit; the first character
    // that is neither a digit nor a sign ends the number
    std::string narrow;
    for (size_t i = 0; i + 1 < length; i += 2) {
        if (t[i] == kWideDigitLead && t[i + 1] >= kWideDigitZero && t[i + 1] <= kWideDigitZero + 9) {
            narrow += static_cast<char>('0' + (t[i + 1] - kWideDigitZero));
        } else if (t[i] == kWideMinus[0] && t[i + 1] == kWideMinus[1]) {
            narrow += '-';
        } else if (t[i] == kWidePlus[0] && t[i + 1] == kWidePlus[1]) {
            narrow += '+';
        } else {
            break;
        }
    }
    return ParseDecimal(narrow.c_str());
}

std::string ScriptIntToWide(int32_t value)
{
    char narrow[16];
    std::snprintf(narrow, sizeof narrow, "%d", value);
    std::string wide;
    for (const char* p = narrow; *p; ++p) {
        if (*p == '-') {
            wide.append(reinterpret_cast<const char*>(kWideMinus), 2);
        } else {
            wide += static_cast<char>(kWideDigitLead);
            wide += static_cast<char>(kWideDigitZero + (*p - '0'));
        }
    }
    return wide;
}

void CScript::_CmdString(int32_t sub)
{
    char* dst = nullptr;
    uint32_t capacity = 0;
    const char* a = nullptr;
    const char* b = nullptr;
    int32_t first = 0, last = 0, value = 0;
    switch (sub) {
    case 0:   // copy
        if (_ArgBuf(1, dst, capacity) && _ArgStr(2, a)) {
            PutBytes(dst, capacity, a, std::strlen(a));
        }
        break;
    case 1:   // append
        if (_ArgStr(1, b) && _ArgStr(2, a)) {
            _ArgBuf(1, dst, capacity);
            size_t used = std::strlen(dst);
            PutBytes(dst + used, capacity - static_cast<uint32_t>(used), a, std::strlen(a));
        }
        break;
    case 2:   // compare
        if (_ArgStr(1, a) && _ArgStr(2, b)) {
            int c = std::strcmp(a, b);   // compares as unsigned char
            regs_[0] = c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        break;
    case 3:
        if (_ArgStr(1, a)) {
            regs_[0] = static_cast<int32_t>(std::strlen(a));
        }
        break;
    case 4:   // bytes first..last of src
        if (_ArgBuf(1, dst, capacity) && _ArgStr(2, a) && _ArgInt(3, first) && _ArgInt(4, last)) {
            int64_t length = static_cast<int64_t>(std::strlen(a));
            int64_t from = first < 0 ? 0 : first;
            int64_t to = last >= length ? length - 1 : last;
            size_t n = (from > to) ? 0 : static_cast<size_t>(to - from + 1);
            PutBytes(dst, capacity, a + (n ? from : 0), n);
        }
        break;
    case 5:
        if (_ArgStr(1, a)) {
            regs_[0] = ScriptTextToInt(a, std::strlen(a));
        }
        break;
    case 6:
        if (_ArgBuf(1, dst, capacity) && _ArgInt(2, value)) {
            char narrow[16];
            int n = std::snprintf(narrow, sizeof narrow, "%d", value);
            PutBytes(dst, capacity, narrow, static_cast<size_t>(n));
        }
        break;
    case 7:
        if (_ArgBuf(1, dst, capacity) && _ArgInt(2, value)) {
            std::string wide = ScriptIntToWide(value);
            size_t n = wide.size();
            if (capacity > 0 && n > capacity - 1) {
                n = (capacity - 1) & ~size_t(1);   // never half a character
            }
            PutBytes(dst, capacity, wide.data(), n);
        }
        break;
    default:
        break;
    }
}
