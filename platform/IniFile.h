// Initialisation files ("[Section]" headers and "Key=Value" lines) read and written the way
// the settings code expects of them:
//   - section and key names compare case-insensitively (ASCII letters only; the second byte
//     of a Shift-JIS character is never folded);
//   - a missing file, section or key gives the default;
//   - a value is the text after '=', blanks trimmed, one pair of enclosing quotes removed;
//   - writing replaces the value in place and keeps every other line as it stands, adds a
//     missing key at the end of its section and a missing section at the end of the file,
//     and creates the file when it is missing (not its directory);
//   - bytes are passed through untouched (Shift-JIS stays Shift-JIS).
// Every call reads the file afresh (a FIFO or device in its place counts as missing); a write goes through a temporary file renamed into place
// when the directory allows it, so a crash never leaves half a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Only this much of a settings file is read (a line cut there is dropped): the settings are a
// dozen short keys, and a huge file must not slow the start.
constexpr uint64_t kIniMaxBytes = 1u << 20;

// One key to write: a missing value removes the key, a missing key the whole section.
struct IniWrite {
    std::string section;
    std::optional<std::string> key;
    std::optional<std::string> value;
};

class CIniFile {
public:
    // The value, or `def` (null means "") when the file, section or key is missing.
    static std::string GetString(const char* path, const char* section, const char* key, const char* def);
    // The same into a buffer of `size` bytes: at most size - 1 bytes (a double-byte character
    // is never split), always terminated. Returns the number of bytes stored.
    static size_t GetString(const char* path, const char* section, const char* key, const char* def, char* out,
                            size_t size);
    // Writes key=value. A null value removes the key, a null key removes the whole section.
    // False when the file cannot be written or a name or value holds a line break.
    static bool WriteString(const char* path, const char* section, const char* key, const char* value);
    // Several writes, applied in order, in one replacement of the file: a crash leaves the old
    // file or the whole new one, never part of the writes.
    static bool WriteStrings(const char* path, const std::vector<IniWrite>& writes);
};

// Compares two names ignoring the case of ASCII letters, Shift-JIS aware.
bool IniNameEquals(const std::string& a, const std::string& b);
// Copies at most size - 1 bytes of `text` into `out` (terminated), never splitting a
// double-byte Shift-JIS character. Returns the bytes stored.
size_t CopySjisTruncated(const std::string& text, char* out, size_t size);
