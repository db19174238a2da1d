// Line-oriented tokens of the story language, source positions and diagnostics.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kit/story/StoryCompiler.h"

namespace story {

struct Pos {
    int file = 0;    // index into CDiagnostics' file names
    int line = 0;
    int column = 0;
};

class CDiagnostics {
public:
    int AddFile(const std::string& path);
    const std::string& FileName(int file) const { return files_[file]; }
    void Error(Pos p, std::string message);
    void Warning(Pos p, std::string message);
    void FileError(const std::string& path, std::string message);
    int Errors() const { return errors_; }
    std::vector<StoryDiagnostic>& All() { return list_; }

private:
    std::vector<std::string> files_;
    std::vector<StoryDiagnostic> list_;
    int errors_ = 0;
};

enum class Tok { End, Ident, Number, String, Punct };

struct Token {
    Tok kind = Tok::End;
    std::string text;      // identifier, punctuation, or the unescaped string (UTF-8)
    int64_t number = 0;
    Pos pos;
    std::vector<int> columns;   // String: the column of each byte of `text`
    bool Is(std::string_view punct) const { return kind == Tok::Punct && text == punct; }
};

// 1-based character column of byte offset `at` in a UTF-8 line.
int ColumnOf(std::string_view line, size_t at);
// Offset of the first byte that is not valid UTF-8, or npos.
size_t FindInvalidUtf8(std::string_view text);

// Splits one code line into tokens (comments "//" removed); errors go to diag. The last
// token is Tok::End at the end of the line. Without diag the line is only looked at.
std::vector<Token> Tokenize(std::string_view line, Pos start, CDiagnostics* diag);

// UTF-8 text -> Shift-JIS; a character without a Shift-JIS form is an error naming it at
// its column (columns[i] is the column of byte i of utf8, or the base column for all when empty).
bool ToSjis(std::string_view utf8, Pos pos, const std::vector<int>& columns, CDiagnostics& diag, std::string& out);

std::string Lower(std::string_view s);

}  // namespace story
