// Shift-JIS (code page 932) <-> UTF-8. Text stays Shift-JIS inside the engine; only the glyph
// layer, trace output and tools convert.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Lead bytes of double-byte characters: 0x81-0x9F and 0xE0-0xFC.
inline bool IsSjisLead(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Converts; on a character with no target form returns false and sets *badOffset to its
// byte offset in the input (when given). Output holds what converted before it.
bool SjisToUtf8(std::string_view sjis, std::string& out, size_t* badOffset = nullptr);
bool Utf8ToSjis(std::string_view utf8, std::string& out, size_t* badOffset = nullptr);
// Convenience forms that replace what does not convert with '?'.
std::string SjisToUtf8(std::string_view sjis);
std::string Utf8ToSjis(std::string_view utf8);
// The Unicode code point of one Shift-JIS character (one byte, or lead + trail); 0 if none.
uint32_t SjisCharToCodePoint(uint8_t lead, uint8_t trail);
