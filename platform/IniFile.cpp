/*
 * Reads and writes INI settings while keeping the text and order of the lines it does not change.
 * A file becomes a list of parsed lines that still carry their original text. GetString searches
 * that list, which is kept for the file read last and reused while the file on disk looks
 * unchanged. WriteStrings reads the file afresh, applies its changes in order, joins the lines and
 * has ReplaceFile put the result in place, then drops the kept list.
 */
#include "platform/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Encoding.h"
#include "platform/Files.h"

namespace {

// `text` is what goes back to disk and the other fields serve the lookup. Comments, blank lines
// and lines without '=' have neither flag set and simply pass through.
struct Line {
    std::string text;       // without its line break
    bool isSection = false;
    bool isKey = false;
    std::string name;       // section or key name, trimmed
    std::string value;      // key value, trimmed and unquoted
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

Line Parse(const std::string& text)
{
    Line l;
    l.text = text;
    std::string t = Trim(text);
    // A ';' starts a comment only at the beginning of a line: "a=1 ; x" has the value "1 ; x".
    if (t.empty() || t[0] == ';')
        return l;
    if (t[0] == '[') {
        size_t close = t.find(']');
        l.isSection = true;
        // A header without its ']' takes the rest of the line as its name, and text after a ']' is
        // ignored.
        l.name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
        return l;
    }
    // The first '=' divides the line, so "a=b=c" is key "a" with value "b=c".
    size_t eq = t.find('=');
    if (eq == std::string::npos)
        return l;
    l.isKey = true;
    l.name = Trim(t.substr(0, eq));
    l.value = Trim(t.substr(eq + 1));
    // One matching pair of quotes is taken off, which lets a value keep blanks at its ends. The
    // length test stops a lone quote from being paired with itself.
    if (l.value.size() >= 2 && (l.value[0] == '"' || l.value[0] == '\'') && l.value.back() == l.value[0])
        l.value = l.value.substr(1, l.value.size() - 2);
    return l;
}

bool ReadWhole(const char* path, std::string& out)
{
    out.clear();
    uint64_t size = 0;
    FILE* f = OpenRegularFile(path, &size);
    if (!f)
        return false;
    // what lies past the cap is not settings: the last line cut there is dropped
    out.resize(size_t(std::min<uint64_t>(size, kIniMaxBytes)));
    // Shrinks the text to what was really read, in case the file became shorter or the read
    // failed.
    out.resize(std::fread(out.data(), 1, out.size(), f));
    std::fclose(f);
    if (size > kIniMaxBytes) {
        size_t nl = out.rfind('\n');
        out.resize(nl == std::string::npos ? 0 : nl + 1);
    }
    return true;
}

std::vector<Line> SplitLines(const std::string& bytes)
{
    std::vector<Line> lines;
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t nl = bytes.find('\n', pos);
        size_t end = nl == std::string::npos ? bytes.size() : nl;
        // In "a=1\r\n" the text ends before the '\r', at 3. The test against `pos` keeps an empty
        // line from looking at the byte before its own start.
        size_t textEnd = end > pos && bytes[end - 1] == '\r' ? end - 1 : end;
        lines.push_back(Parse(bytes.substr(pos, textEnd - pos)));
        // A last line without a break still counts, while a final break does not add an empty
        // line.
        pos = nl == std::string::npos ? bytes.size() : nl + 1;
    }
    return lines;
}

bool WriteAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // write may accept only part of the bytes, so the loop goes on from there; a call
        // interrupted by a signal is repeated.
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

bool ReplaceFile(const std::string& path, const std::string& bytes)
{
    struct stat st;
    bool exists = stat(path.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode))
        return false;
    // A rename needs rights on the folder, not on the file, so without this test a read-only file
    // would be replaced.
    if (exists && access(path.c_str(), W_OK) != 0)
        return false;
    // The temporary file stands in the target's own folder because a rename cannot cross
    // filesystems.
    std::string tmpl = path + ".tmp-XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back(0);
    // mkstemp writes the chosen name into the buffer and opens the file to its owner alone, so the
    // old file's mode, or 0644 for a new one, is set next.
    int fd = mkstemp(name.data());
    if (fd >= 0) {
        ::fchmod(fd, exists ? (st.st_mode & 07777) : 0644);
        bool ok = WriteAll(fd, bytes);
        // The data must reach the disk before the rename, or a crash could leave the real name on
        // an incomplete file. `ok` stands last so that fsync and close run even after a failed
        // write.
        ok = ::fsync(fd) == 0 && ok;
        ok = ::close(fd) == 0 && ok;
        if (ok && std::rename(name.data(), path.c_str()) == 0)
            return true;
        ::unlink(name.data());
        // When the bytes could not be written, for instance on a full disk, the old file is still
        // whole and is left alone. Only a failed mkstemp or rename leads on to rewriting in place.
        if (!ok)
            return false;
    }
    // the directory refuses new files (or a rename): rewriting the file where it stands is the
    // only way left, and not atomic. A write that fails midway puts the old bytes back where it
    // can, and is a failure either way: only a write that reached the disk counts.
    std::string before;
    // Read before the open below, whose O_TRUNC empties the file.
    const bool hadBefore = exists && ReadWhole(path.c_str(), before);
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, bytes);
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok && hadBefore) {
        fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
        if (fd >= 0) {
            WriteAll(fd, before);
            ::fsync(fd);
            ::close(fd);
        }
    }
    return ok;
}

bool HasLineBreak(const char* s) { return s && (std::strchr(s, '\n') || std::strchr(s, '\r')); }

}  // namespace

bool IniNameEquals(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        uint8_t x = uint8_t(a[i]), y = uint8_t(b[i]);
        // A trail byte can have the value of an ASCII letter. Folding its case would make
        // different characters equal, such as 0x83 0x41 and 0x83 0x61, so pairs are compared as
        // they are.
        if (IsSjisLead(x)) {
            // lead and trail byte must match exactly
            if (x != y || i + 1 >= a.size() || a[i + 1] != b[i + 1])
                return false;
            ++i;
            continue;
        }
        if (x >= 'A' && x <= 'Z')
            x = uint8_t(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = uint8_t(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

size_t CopySjisTruncated(const std::string& text, char* out, size_t size)
{
    if (!out || size == 0)
        return 0;
    size_t n = 0;
    while (n < text.size()) {
        // A two-byte character is taken whole or not at all: with size 3, one letter followed by
        // such a character yields the letter alone, as 1 + 2 exceeds the 2 bytes left beside the
        // terminator.
        size_t step = IsSjisLead(uint8_t(text[n])) && n + 1 < text.size() ? 2 : 1;
        if (n + step > size - 1)
            break;
        n += step;
    }
    std::memcpy(out, text.data(), n);
    out[n] = 0;
    return n;
}

namespace {

// The lines of the file read last, kept while the file is unchanged: reading the settings asks
// for a dozen keys one by one, and each would otherwise read and split the whole file again.
struct CParsedFile {
    std::mutex lock;
    std::string path;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    timespec mtime{};
    // Shared and constant, so a reader can go on with its list while another thread replaces or
    // forgets this one.
    std::shared_ptr<const std::vector<Line>> lines;
};

CParsedFile& Parsed()
{
    static CParsedFile p;
    return p;
}

void ForgetParsed()
{
    CParsedFile& p = Parsed();
    std::lock_guard<std::mutex> hold(p.lock);
    p.lines.reset();
    p.path.clear();
}

// The file's lines; null when it cannot be read.
std::shared_ptr<const std::vector<Line>> LinesOf(const char* path)
{
    CParsedFile& p = Parsed();
    struct stat st;
    // The file's state is taken before it is read. If it changes in between, the stored state is
    // the older one, and the next call sees a difference and reads again.
    const bool known = stat(path, &st) == 0 && S_ISREG(st.st_mode);
    {
        std::lock_guard<std::mutex> hold(p.lock);
        // A file replaced by rename normally shows another inode, and one edited in place another
        // size or time.
        if (known && p.lines && p.path == path && p.dev == st.st_dev && p.ino == st.st_ino && p.size == st.st_size &&
            p.mtime.tv_sec == st.st_mtim.tv_sec && p.mtime.tv_nsec == st.st_mtim.tv_nsec)
            return p.lines;
    }
    std::string bytes;
    if (!ReadWhole(path, bytes))
        return nullptr;
    auto lines = std::make_shared<const std::vector<Line>>(SplitLines(bytes));
    // Without a state to compare later, the lines are returned but not kept.
    if (known) {
        std::lock_guard<std::mutex> hold(p.lock);
        p.path = path;
        p.dev = st.st_dev;
        p.ino = st.st_ino;
        p.size = st.st_size;
        p.mtime = st.st_mtim;
        p.lines = lines;
    }
    return lines;
}

}  // namespace

std::string CIniFile::GetString(const char* path, const char* section, const char* key, const char* def)
{
    std::string fallback = def ? def : "";
    if (!path || !section || !key)
        return fallback;
    std::shared_ptr<const std::vector<Line>> lines = LinesOf(path);
    if (!lines)
        return fallback;
    bool inSection = false;
    for (const Line& l : *lines) {
        // Each header switches the search on or off, so sections that repeat a name are all
        // searched and the first matching key wins. Keys above the first header belong to no
        // section.
        if (l.isSection)
            inSection = IniNameEquals(l.name, section);
        else if (inSection && l.isKey && IniNameEquals(l.name, key))
            return l.value;
    }
    return fallback;
}

size_t CIniFile::GetString(const char* path, const char* section, const char* key, const char* def, char* out,
                           size_t size)
{
    return CopySjisTruncated(GetString(path, section, key, def), out, size);
}

namespace {
// One write applied to the file's lines: the value replaced in place, a missing key added at
// the end of its section, a missing section at the end of the file.
void Apply(std::vector<Line>& lines, const char* section, const char* key, const char* value)
{
    // the section: its header line and the end of its body
    size_t head = lines.size(), end = lines.size();
    // `head` at lines.size() means not found. For the lines "[A]", "x=1", "[B]", "y=2", section A
    // gets head 0 and end 2, and B gets head 2 and end 4. Only the first section of the name is
    // changed.
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].isSection)
            continue;
        if (head == lines.size()) {
            if (IniNameEquals(lines[i].name, section))
                head = i;
        } else {
            end = i;
            break;
        }
    }

    // No key means the whole section goes, with its header and the comments in its body.
    if (!key) {
        if (head == lines.size())
            return;   // nothing to remove
        lines.erase(lines.begin() + long(head), lines.begin() + long(end));
    } else if (head == lines.size()) {
        if (!value)
            return;
        lines.push_back(Parse(std::string("[") + section + "]"));
        lines.push_back(Parse(std::string(key) + "=" + value));
    } else {
        size_t found = end;
        for (size_t i = head + 1; i < end; ++i) {
            if (lines[i].isKey && IniNameEquals(lines[i].name, key)) {
                found = i;
                break;
            }
        }
        if (found < end) {
            if (!value) {
                lines.erase(lines.begin() + long(found));
            } else {
                // keep the line's own spelling and indentation of the key
                std::string& t = lines[found].text;
                // "  Volume = 5" set to "7" becomes "  Volume =7". The new line is complete before
                // it is assigned, so `t` may refer to the line being replaced.
                lines[found] = Parse(t.substr(0, t.find('=')) + "=" + value);
            }
        } else if (value) {
            // after the section's last non-blank line
            size_t at = end;
            // New keys go before the blank lines that separate two sections. The lower bound keeps
            // them below the header.
            while (at > head + 1 && Trim(lines[at - 1].text).empty())
                --at;
            lines.insert(lines.begin() + long(at), Parse(std::string(key) + "=" + value));
        } else {
            return;
        }
    }

}
}  // namespace

bool CIniFile::WriteString(const char* path, const char* section, const char* key, const char* value)
{
    // Tested here because a null section cannot become a string. A null key or value is passed on
    // as absent, meaning removal.
    if (!section || HasLineBreak(section))
        return false;
    return WriteStrings(path, {{section, key ? std::optional<std::string>(key) : std::nullopt,
                                value ? std::optional<std::string>(value) : std::nullopt}});
}

bool CIniFile::WriteStrings(const char* path, const std::vector<IniWrite>& writes)
{
    if (!path || !*path)
        return false;
    // The whole batch is checked before anything is applied, so one bad entry leaves the file
    // untouched. A line break inside a name or value would start a line of its own in the file.
    for (const IniWrite& w : writes) {
        if (HasLineBreak(w.section.c_str()) || (w.key && HasLineBreak(w.key->c_str())) ||
            (w.value && HasLineBreak(w.value->c_str())))
            return false;
    }
    std::string bytes;
    ReadWhole(path, bytes);   // a missing file is created
    // One "\r\n" anywhere makes the whole file use it; a new file gets "\n".
    const char* nl = bytes.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    std::vector<Line> lines = SplitLines(bytes);
    // Later writes see the results of earlier ones, so two keys for a new section end up under one
    // header.
    for (const IniWrite& w : writes)
        Apply(lines, w.section.c_str(), w.key ? w.key->c_str() : nullptr, w.value ? w.value->c_str() : nullptr);

    std::string outBytes;
    for (size_t i = 0; i < lines.size(); ++i) {
        outBytes += lines[i].text;
        outBytes += nl;
    }
    const bool ok = ReplaceFile(path, outBytes);
    // Done even after a failure, since rewriting in place may have altered the file, and a quick
    // change of equal length could otherwise pass for the old state.
    ForgetParsed();
    return ok;
}
