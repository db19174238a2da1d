/*
 * Collects diagnostics and splits one line of UTF-8 story source into tokens that carry their
 * positions. Columns count characters from 1, not bytes. A string token also keeps a source column
 * for each byte of its text, so that ToSjis can later point at the exact character that has no
 * Shift-JIS form. Errors do not stop the work: tokenizing and conversion both carry on to the end
 * of their input.
 */
#include "kit/story/Lexer.h"

#include <algorithm>
#include <cstdio>

#include "platform/Encoding.h"

namespace story {

// The returned index is what Pos::file must hold; Error and Warning look the path up with it
// unchecked, so files are added before anything is reported on them.
int CDiagnostics::AddFile(const std::string& path)
{
    files_.push_back(path);
    return int(files_.size()) - 1;
}

void CDiagnostics::Error(Pos p, std::string message)
{
    list_.push_back({files_[p.file], p.line, p.column, false, std::move(message), {}});
    ++errors_;
}

// Leaves errors_ alone, so warnings do not count as failure.
void CDiagnostics::Warning(Pos p, std::string message)
{
    list_.push_back({files_[p.file], p.line, p.column, true, std::move(message), {}});
}

// Takes the path itself and needs no AddFile; line and column 0 stand for the file as a whole.
void CDiagnostics::FileError(const std::string& path, std::string message)
{
    list_.push_back({path, 0, 0, false, std::move(message), {}});
    ++errors_;
}

// Counts the bytes before `at` that do not continue a character. For a three-byte character
// followed by "b", offset 3 gives column 2. An offset past the end counts the whole line.
int ColumnOf(std::string_view line, size_t at)
{
    int col = 1;
    for (size_t i = 0; i < at && i < line.size(); ++i) {
        if ((uint8_t(line[i]) & 0xC0) != 0x80)
            ++col;
    }
    return col;
}

// Returns the offset of the first byte of the first bad sequence, or npos when there is none.
size_t FindInvalidUtf8(std::string_view s)
{
    size_t i = 0;
    while (i < s.size()) {
        uint8_t c = uint8_t(s[i]);
        // The number of continuation bytes that must follow the lead byte.
        size_t n;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            cp = c & 0x07;
        } else {
            // A continuation byte without a lead, or a byte from 0xF8 up, cannot begin a
            // character.
            return i;
        }
        for (size_t k = 1; k <= n; ++k) {
            if (i + k >= s.size() || (uint8_t(s[i + k]) & 0xC0) != 0x80)
                return i;
            cp = (cp << 6) | (uint8_t(s[i + k]) & 0x3F);
        }
        // Indexed by n, the smallest value that needs that many continuation bytes. It rejects
        // overlong spellings: C0 AF decodes to 0x2F, which is below 0x80. Surrogates and values
        // above 0x10FFFF are refused too.
        static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return i;
        i += n + 1;
    }
    return std::string_view::npos;
}

static bool IsIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The result ends with an End token, even for an empty line, so a parser can look at the next
// token without testing the size. A null diagp discards the messages.
std::vector<Token> Tokenize(std::string_view line, Pos start, CDiagnostics* diagp)
{
    // Takes the reports when the caller wants none. It needs one file entry, and start.file set to
    // 0, because Error indexes the file list.
    CDiagnostics quiet;
    quiet.AddFile(std::string());
    CDiagnostics& diag = diagp ? *diagp : quiet;
    if (!diagp)
        start.file = 0;
    std::vector<Token> out;
    size_t i = 0;
    // columns of every byte, computed once: lines can be long
    std::vector<int> cols(line.size() + 1);
    for (size_t k = 0, col = 1; k <= line.size(); ++k) {
        cols[k] = int(col);
        if (k < line.size() && (uint8_t(line[k]) & 0xC0) != 0x80)
            ++col;
    }
    // Start.column is the column of the line's first byte, so column 3 within a line that starts
    // at 5 is 7. Offsets past the end are clamped to the extra last entry of cols.
    auto posAt = [&](size_t at) { return Pos{start.file, start.line, start.column + cols[std::min(at, line.size())] - 1}; };
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        if (c == '/' && i + 1 < line.size() && line[i + 1] == '/')
            break;
        Token t;
        t.pos = posAt(i);
        if (IsIdentStart(c)) {
            size_t j = i;
            while (j < line.size() && (IsIdentStart(line[j]) || IsDigit(line[j])))
                ++j;
            t.kind = Tok::Ident;
            t.text = std::string(line.substr(i, j - i));
            i = j;
        } else if (IsDigit(c)) {
            size_t j = i;
            int base = 10;
            if (c == '0' && i + 1 < line.size() && (line[i + 1] == 'x' || line[i + 1] == 'X')) {
                base = 16;
                j += 2;
            }
            int64_t v = 0;
            bool any = false, overflow = false;
            for (; j < line.size(); ++j) {
                char d = line[j];
                int digit;
                if (IsDigit(d))
                    digit = d - '0';
                else if (base == 16 && d >= 'a' && d <= 'f')
                    digit = d - 'a' + 10;
                else if (base == 16 && d >= 'A' && d <= 'F')
                    digit = d - 'A' + 10;
                else
                    break;
                any = true;
                if (!overflow)
                    v = v * base + digit;
                if (v > 0xFFFFFFFFll)
                    overflow = true;   // stays below 2^36 before this, so the product cannot wrap
            }
            // A number running into letters, such as 12ab, is swallowed whole, giving one error
            // instead of an error and a stray identifier.
            if (j < line.size() && (IsIdentStart(line[j]) || IsDigit(line[j]))) {
                diag.Error(t.pos, "malformed number");
                while (j < line.size() && (IsIdentStart(line[j]) || IsDigit(line[j])))
                    ++j;
            } else if (!any) {
                // Reached for a bare 0x without digits.
                diag.Error(t.pos, "malformed number");
            } else if (overflow || (base == 10 && v > 0x7FFFFFFFll + 1)) {
                // Decimal 2147483648 is let through, one above the largest 32-bit integer: a minus
                // sign is a token of its own, and the smallest integer needs this magnitude after
                // it.
                diag.Error(t.pos, "number does not fit in 32 bits");
                v = 0;
            } else if (base == 16 && v > 0x7FFFFFFF) {
                // For example 0xFFFFFFFF becomes -1.
                v = int32_t(uint32_t(v));   // hex spells the bit pattern
            }
            // A token is made even after an error, so the parser still finds a number where one
            // was written.
            t.kind = Tok::Number;
            t.number = v;
            t.text = std::string(line.substr(i, j - i));
            i = j;
        } else if (c == '"') {
            size_t j = i + 1;
            bool closed = false;
            t.kind = Tok::String;
            while (j < line.size()) {
                char d = line[j];
                if (d == '"') {
                    closed = true;
                    ++j;
                    break;
                }
                int col = posAt(j).column;
                if (d == '\\' && j + 1 < line.size()) {
                    char e = line[j + 1];
                    if (e == '"' || e == '\\') {
                        // One column is stored for each byte added to the text, so the two stay
                        // the same length; an escaped character gets the column of its backslash.
                        t.text += e;
                        t.columns.push_back(col);
                        j += 2;
                        continue;
                    }
                    diag.Error(posAt(j), std::string("unknown escape \\") + e + " (only \\\" and \\\\)");
                    // Both bytes are skipped and add nothing to the text.
                    j += 2;
                    continue;
                }
                t.text += d;
                t.columns.push_back(col);
                ++j;
            }
            // The token keeps the rest of the line as its text.
            if (!closed)
                diag.Error(t.pos, "string is not closed");
            i = j;
        } else {
            // Pairs are tried before single characters, otherwise "<=" would become "<" and "=".
            static const char* kTwo[] = {"==", "!=", "<=", ">=", "&&", "||", "+=", "-=", "*=", "/=", "%=", "^="};
            t.kind = Tok::Punct;
            for (const char* p : kTwo) {
                if (line.substr(i, 2) == p) {
                    t.text = p;
                    break;
                }
            }
            if (t.text.empty()) {
                // A lone & or | is not in this set, so it is reported as unexpected.
                static const std::string_view kOne = "+-*/%^<>=!()[],{}";
                if (kOne.find(c) == std::string_view::npos) {
                    // Steps over the whole UTF-8 character, so it is reported once and not once
                    // per byte.
                    size_t n = 1;
                    while (i + n < line.size() && (uint8_t(line[i + n]) & 0xC0) == 0x80)
                        ++n;
                    diag.Error(t.pos, "unexpected character '" + std::string(line.substr(i, n)) + "'");
                    i += n;
                    continue;
                }
                t.text = std::string(1, c);
            }
            i += t.text.size();
        }
        out.push_back(std::move(t));
    }
    Token end;
    end.kind = Tok::End;
    end.pos = posAt(line.size());
    out.push_back(end);
    return out;
}

// Expects `at` to be on the lead byte of a character and does not validate it.
static uint32_t DecodeUtf8At(std::string_view s, size_t at, size_t* len)
{
    uint8_t c = uint8_t(s[at]);
    size_t n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : 3;
    uint32_t cp = n == 0 ? c : n == 1 ? (c & 0x1F) : n == 2 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k <= n && at + k < s.size(); ++k)
        cp = (cp << 6) | (uint8_t(s[at + k]) & 0x3F);
    *len = n + 1;
    return cp;
}

// Returns false if any character had no form; `out` then holds the text without those characters.
// With an empty `columns`, errors are placed at pos.
bool ToSjis(std::string_view utf8, Pos pos, const std::vector<int>& columns, CDiagnostics& diag, std::string& out)
{
    out.clear();
    bool ok = true;
    size_t start = 0;
    // Convert in pieces so that every character without a form is reported, not only the first.
    while (start <= utf8.size()) {
        std::string piece;
        size_t bad = 0;
        if (Utf8ToSjis(utf8.substr(start), piece, &bad)) {
            out += piece;
            break;
        }
        out += piece;
        // The reported offset counts from the start of the piece, not of the whole text.
        size_t at = start + bad;
        if (at >= utf8.size())
            break;
        size_t len = 1;
        uint32_t cp = DecodeUtf8At(utf8, at, &len);
        Pos p = pos;
        if (at < columns.size())
            p.column = columns[at];
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", unsigned(cp));
        diag.Error(p, "character '" + std::string(utf8.substr(at, len)) + "' (" + code + ") has no Shift-JIS form");
        ok = false;
        // Resumes after the bad character, so each turn moves forward and the loop ends.
        start = at + len;
    }
    return ok;
}

// Changes ASCII letters only, leaving UTF-8 sequences whole and the length the same.
std::string Lower(std::string_view s)
{
    std::string r(s);
    for (char& c : r) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return r;
}

}  // namespace story
