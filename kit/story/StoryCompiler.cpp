/*
 * Turns story source into script bytes, a read-marks table and sorted diagnostics. CompileStory
 * cleans the text, parses it with a loader that brings in the includes, generates code and, when
 * no error was counted, writes both outputs. One diagnostics collector runs through all the
 * passes, and its error count decides whether the output is kept. The texts as read are kept by
 * file name, so that messages can quote their lines at the end.
 */
#include "kit/story/StoryCompiler.h"

#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "kit/story/CodeGen.h"
#include "platform/Files.h"

std::string StoryDiagnostic::Format() const
{
    std::string s = file;
    if (line > 0)
        s += ":" + std::to_string(line) + ":" + std::to_string(column);
    s += warning ? ": warning: " : ": ";
    return s + message;
}

std::string StoryDiagnostic::FormatWithSource() const
{
    std::string s = Format();
    if (line <= 0 || column <= 0)
        return s;
    const std::string number = std::to_string(line);
    const std::string gutter(number.size() + 1, ' ');
    s += "\n " + number + " | " + sourceLine + "\n" + gutter + " | ";
    // the caret stands under the column's character: tabs are kept, wide characters take two cells
    int col = 1;
    for (size_t i = 0; i < sourceLine.size() && col < column;) {
        const uint8_t c = uint8_t(sourceLine[i]);
        // Decodes one UTF-8 character from its lead byte. E3 81 82 has length 3 and starts with 3,
        // then becomes 0xC1, then 0x3042, which is wide. The inner loop is bounded because
        // sourceLine is the raw text and may end inside a sequence.
        size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        uint32_t cp = c < 0x80 ? c : c < 0xE0 ? c & 0x1F : c < 0xF0 ? c & 0x0F : c & 0x07;
        for (size_t k = 1; k < len && i + k < sourceLine.size(); ++k)
            cp = cp << 6 | (uint8_t(sourceLine[i + k]) & 0x3F);
        // Half-width katakana (FF61 to FF9F) and the range 2000 to 2E7F lie above 0x1100 but take
        // one cell.
        const bool wide = cp >= 0x1100 && !(cp >= 0xFF61 && cp <= 0xFF9F) && !(cp >= 0x2000 && cp < 0x2E80);
        s += c == '\t' ? "\t" : wide ? "  " : " ";
        i += len;
        ++col;
    }
    return s + "^";
}

int StoryCompileResult::ErrorCount() const
{
    int n = 0;
    for (const StoryDiagnostic& d : diagnostics)
        n += d.warning ? 0 : 1;
    return n;
}

namespace {

bool ReadFromDisk(const std::string& path, std::string& out)
{
    FILE* f = OpenRegularFile(path);   // a FIFO in a source's place would hold the compile
    if (!f)
        return false;
    out.clear();
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    // fread returns 0 both at the end of the file and on an error; only ferror tells them apart.
    // On failure, out may hold the part read so far.
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Drops a byte-order mark and blanks lines that are not UTF-8 (after reporting them), so
// that the parser sees only valid text and positions stay as in the file.
void CleanSource(std::string& text, int file, story::CDiagnostics& diag)
{
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.replace(0, 3, "");
    size_t start = 0;
    int line = 1;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        size_t end = nl == std::string::npos ? text.size() : nl;
        std::string_view l(text.data() + start, end - start);
        size_t bad = story::FindInvalidUtf8(l);
        if (bad != std::string_view::npos) {
            diag.Error(story::Pos{file, line, story::ColumnOf(l, bad)}, "the line is not valid UTF-8");
            // Blanking byte for byte leaves the newline in place, so later lines keep their
            // numbers. One report is made per line, for its first bad byte.
            for (size_t i = start; i < end; ++i)
                text[i] = ' ';
        } else if (l.find('\0') != std::string_view::npos) {
            diag.Error(story::Pos{file, line, story::ColumnOf(l, l.find('\0'))}, "the line holds a NUL byte");
            for (size_t i = start; i < end; ++i)
                text[i] = ' ';
        }
        ++line;
        if (nl == std::string::npos)
            break;
        start = nl + 1;
    }
}

// The key for the set of included files. It is purely lexical: "a/../b.txt" and "b.txt" give the
// same key, but symbolic links are not resolved.
std::string Normal(const std::string& path)
{
    return std::filesystem::path(path).lexically_normal().string();
}

}  // namespace

StoryCompileResult CompileStory(const std::string& path, const std::string& source, const StoryFileReader& reader,
                                const StoryCompileOptions& options)
{
    StoryFileReader read = reader ? reader : StoryFileReader(ReadFromDisk);
    story::CDiagnostics diag;
    std::set<std::string> included;
    std::vector<std::string> keep;   // texts stay alive while parsing

    int mainFile = diag.AddFile(path);
    // The main file counts as included from the start, so an include that leads back to it adds
    // nothing.
    included.insert(Normal(path));
    std::string text = source;
    std::map<std::string, std::string> sources;   // as read, for the lines shown under messages
    sources[path] = source;
    CleanSource(text, mainFile, diag);

    story::Program program;
    story::IncludeLoader load = [&](const std::string& name, story::Pos at, int& file, std::string& out) {
        // Relative names start from the folder of the including file, not of the main one:
        // scripts/main.txt including "ch1/a.txt" gives scripts/ch1/a.txt, and "../b.txt" inside
        // that gives scripts/b.txt.
        std::filesystem::path base = std::filesystem::path(diag.FileName(at.file)).parent_path();
        std::string full = std::filesystem::path(name).is_absolute() ? name : (base / name).string();
        full = Normal(full);
        if (included.count(full)) {
            // every file is read once: a repeated or circular include adds nothing
            return false;
        }
        if (!read(full, out)) {
            diag.Error(at, "cannot read '" + name + "'");
            return false;
        }
        // Recorded only after a successful read, so an unreadable file is reported at each place
        // that includes it.
        included.insert(full);
        file = diag.AddFile(full);
        // The copy must be taken before CleanSource blanks lines, or a message about a bad line
        // would quote only spaces.
        sources[full] = out;
        CleanSource(out, file, diag);
        return true;
    };
    story::ParseFile(program, mainFile, text, diag, load);

    StoryCompileResult result;
    SctImage image;
    // code generation runs after parse errors too, so that one run reports as much as it can
    story::Generate(program, diag, image, options.wrap);
    if (diag.Errors() == 0) {
        std::string error;
        if (!WriteSct(image, result.script, &error))
            diag.FileError(path, error);
        else
            result.readMarks = WriteReadMarks(image.blocks);
    }
    // Counted again because WriteSct may have failed since the check above, on a name too long for
    // its field.
    result.ok = diag.Errors() == 0;
    if (!result.ok) {
        result.script.clear();
        result.readMarks.clear();
    }
    // parse and code errors come from separate passes: report them in source order
    std::vector<StoryDiagnostic>& all = diag.All();
    // emplace leaves an existing key alone, so a file's rank comes from its first diagnostic:
    // messages in a, b, a rank a as 0 and b as 1. The stable sort keeps messages at the same
    // position in the order they were reported.
    std::map<std::string, size_t> fileOrder;
    for (const StoryDiagnostic& d : all)
        fileOrder.emplace(d.file, fileOrder.size());
    std::stable_sort(all.begin(), all.end(), [&](const StoryDiagnostic& a, const StoryDiagnostic& b) {
        size_t fa = fileOrder[a.file], fb = fileOrder[b.file];
        if (fa != fb)
            return fa < fb;
        return a.line != b.line ? a.line < b.line : a.column < b.column;
    });
    for (StoryDiagnostic& d : all) {
        auto it = sources.find(d.file);
        if (it == sources.end() || d.line <= 0)
            continue;
        const std::string& t = it->second;
        size_t start = 0;
        for (int l = 1; l < d.line && start != std::string::npos; ++l) {
            start = t.find('\n', start);
            if (start != std::string::npos)
                ++start;
        }
        if (start == std::string::npos || start > t.size())
            continue;
        size_t end = t.find('\n', start);
        d.sourceLine = t.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!d.sourceLine.empty() && d.sourceLine.back() == '\r')
            d.sourceLine.pop_back();
        // Columns were counted after the byte-order mark was dropped, but this text still has it;
        // left in, it would move the caret.
        if (d.line == 1 && d.sourceLine.compare(0, 3, "\xEF\xBB\xBF") == 0)
            d.sourceLine.erase(0, 3);
    }
    result.diagnostics = std::move(all);
    return result;
}

StoryCompileResult CompileStoryFile(const std::string& path, const StoryFileReader& reader,
                                    const StoryCompileOptions& options)
{
    std::string text;
    bool ok = reader ? reader(path, text) : ReadFromDisk(path, text);
    if (!ok) {
        StoryCompileResult r;
        r.diagnostics.push_back({path, 0, 0, false, "cannot read the file", {}});
        return r;
    }
    return CompileStory(path, text, reader, options);
}
