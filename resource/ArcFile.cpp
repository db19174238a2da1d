#include "resource/ArcFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/Files.h"
#include "platform/Platform.h"

// Built byte by byte, so the result depends on neither the host's byte order nor the alignment of
// p.
static uint32_t Le32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

static std::string ResolvedPath(const char* path)
{
    return CPlatform::Exists() ? CPlatform::Get().Files().Resolve(path) : std::string(path);
}

// The first byte lands in the low bits: "abc" gives 0x00636261 and "a" gives 0x00000061. The
// uint8_t cast keeps bytes above 0x7F from sign-extending over the rest of the key. Null and ""
// both give 0.
uint32_t ArcKeyOf(const char* name)
{
    if (!name)
        return 0;
    uint32_t key = 0;
    for (int i = 0; i < 3 && name[i]; ++i)
        key |= uint32_t(uint8_t(name[i])) << (8 * i);
    return key;
}

CArcFile::CArcFile() = default;

CArcFile::CArcFile(const char* path)
{
    if (path)
        Open(path);
}

CArcFile::~CArcFile() { Close(); }

bool CArcFile::_Fail(const std::string& why)
{
    // the reader stays marked open with empty tables until Close
    error_ = why;
    damage_.clear();
    entries_.clear();
    index_.clear();
    entryCount_ = 0;
    indexCount_ = 0;
    return false;
}

bool CArcFile::Open(const char* path)
{
    if (open_) {
        error_ = "the reader is already open";
        return false;
    }
    open_ = true;
    path_.clear();
    entries_.clear();
    index_.clear();
    entryCount_ = 0;
    indexCount_ = 0;
    error_.clear();
    damage_.clear();
    if (!path)
        return _Fail("no path");

    std::string resolved = ResolvedPath(path);
    struct stat st;
    if (stat(resolved.c_str(), &st) != 0)
        return _Fail(std::string(path) + ": no such file");
    path_ = resolved;

    // a FIFO or a device in the archive's place is refused like an unreadable file, without
    // waiting on it
    uint64_t fileSize = 0;
    std::unique_ptr<FILE, int (*)(FILE*)> f(OpenRegularFile(path_, &fileSize), &std::fclose);
    if (!f)
        return _Fail(path_ + ": cannot be opened (not a readable regular file)");

    unsigned char header[kArcHeaderSize];
    if (std::fread(header, 1, sizeof header, f.get()) != sizeof header)
        return _Fail(path_ + ": shorter than an archive header");
    if (Le32(header) != kArcMagic)
        return _Fail(path_ + ": not an archive (wrong magic)");

    int32_t count = int32_t(Le32(header + 8));
    uint16_t indexCount = uint16_t(header[14] | header[15] << 8);
    bool hasIndex = header[13] == kArcIndexLevel && indexCount != 0;
    if (count < 0)
        count = 0;

    // the tables must lie inside the file
    uint64_t tableEnd = kArcHeaderSize + uint64_t(count) * kArcEntrySize;
    if (tableEnd > fileSize)
        return _Fail(path_ + ": entry table of " + std::to_string(count) + " entries runs past the end of the file");
    uint64_t indexEnd = tableEnd + (hasIndex ? uint64_t(indexCount) * kArcIndexEntrySize : 0);
    if (indexEnd > fileSize)
        return _Fail(path_ + ": index table runs past the end of the file");

    // The entry count is only a claim: the table is read in pieces and only the intact entries
    // are kept, so memory follows what the archive really holds. The entry number each kept
    // entry had in the file maps the index's start entries onto the kept table.
    std::vector<Entry> entries;
    std::vector<int32_t> numbers;
    int64_t damaged = 0;
    std::string reasons;
    auto setAside = [&](const std::string& why, int64_t howMany) {
        // the first few reasons are enough to find the fault
        if (damaged < 4)
            reasons += (damaged ? "; " : "") + why;
        else if (damaged < 5 && damaged + howMany >= 5)
            reasons += "; ...";
        damaged += howMany;
    };
    const int fd = fileno(f.get());
    std::vector<unsigned char> piece(size_t(kArcPieceEntries) * kArcEntrySize);
    for (int32_t first = 0; first < count;) {
        const int32_t n = std::min<int32_t>(kArcPieceEntries, count - first);
        const off_t at = off_t(kArcHeaderSize + int64_t(first) * kArcEntrySize);
        // a hole in a sparse file holds only zero bytes: entries without a name, skipped unread
#ifdef SEEK_DATA
        const off_t data = lseek(fd, at, SEEK_DATA);
#else
        const off_t data = at;   // no way to ask for holes: every piece is read
#endif
        if (data > at) {
            const int64_t holeEntries = std::min<int64_t>((data - at) / kArcEntrySize, count - first);
            if (holeEntries > 0) {
                setAside("entries " + std::to_string(first) + " to " + std::to_string(first + holeEntries - 1) +
                             " have no name", holeEntries);
                first += int32_t(holeEntries);
                continue;
            }
        } else if (data < 0 && errno == ENXIO) {
            // no data up to the end of the file: the rest of the table is zeros
            setAside("entries " + std::to_string(first) + " to " + std::to_string(count - 1) + " have no name",
                     count - first);
            break;
        }
        const size_t bytes = size_t(n) * kArcEntrySize;
        if (pread(fd, piece.data(), bytes, at) != ssize_t(bytes))
            return _Fail(path_ + ": read error in the entry table");
        for (int32_t k = 0; k < n; ++k) {
            const unsigned char* raw = piece.data() + size_t(k) * kArcEntrySize;
            const int32_t i = first + k;
            Entry e;
            std::memcpy(e.name, raw, kArcNameSize);
            e.offset = Le32(raw + 16);
            e.size = Le32(raw + 20);
            // a damaged entry is dropped, the rest of the archive stays usable
            std::string why;
            if (!std::memchr(e.name, 0, kArcNameSize))
                why = "entry " + std::to_string(i) + " has a name without its terminating zero";
            else if (!e.name[0])
                why = "entry " + std::to_string(i) + " has no name";
            else if (uint64_t(e.offset) + e.size > fileSize)
                why = "member \"" + std::string(e.name) + "\" lies past the end of the file";
            else if (entries.size() >= size_t(kArcMaxEntries))
                why = "entries beyond the " + std::to_string(kArcMaxEntries) + "th are not read";
            if (!why.empty()) {
                setAside(why, 1);
                continue;
            }
            entries.push_back(e);
            numbers.push_back(i);
        }
        first += n;
    }
    if (damaged)
        damage_ = path_ + ": " + std::to_string(damaged) + (damaged == 1 ? " damaged entry" : " damaged entries") +
                  " treated as absent (" + reasons + ")";

    std::vector<IndexEntry> index;
    if (hasIndex) {
        std::vector<unsigned char> raw(size_t(indexCount) * kArcIndexEntrySize);
        if (pread(fd, raw.data(), raw.size(), off_t(tableEnd)) != ssize_t(raw.size()))
            return _Fail(path_ + ": read error in the index table");
        index.resize(indexCount);
        for (size_t j = 0; j < index.size(); ++j) {
            index[j].key = Le32(&raw[j * kArcIndexEntrySize]);
            int32_t start = int32_t(Le32(&raw[j * kArcIndexEntrySize + 4]));
            // the first kept entry at or behind the start the file names
            index[j].start = int32_t(std::lower_bound(numbers.begin(), numbers.end(), start) - numbers.begin());
        }
    }

    entries_ = std::move(entries);
    index_ = std::move(index);
    entryCount_ = count;
    indexCount_ = indexCount;
    return true;
}

// Harmless when already closed. Error() keeps its text, and streams handed out earlier go on
// working, as each has its own handle.
void CArcFile::Close()
{
    if (!open_)
        return;
    entries_.clear();
    entries_.shrink_to_fit();
    index_.clear();
    index_.shrink_to_fit();
    entryCount_ = 0;
    indexCount_ = 0;
    path_.clear();
    damage_.clear();
    open_ = false;
}

// The first index record with the key wins. A key that is not listed falls back to 0, a scan of
// the whole table.
int CArcFile::_StartEntry(const char* name) const
{
    uint32_t key = ArcKeyOf(name);
    for (const IndexEntry& ie : index_) {
        if (ie.key == key)
            return ie.start < 0 ? 0 : ie.start;   // a negative start would search nothing useful
    }
    return 0;
}

int CArcFile::FindEntry(const char* name) const
{
    if (!open_ || !name)
        return -1;
    size_t len = std::strlen(name);
    if (len >= size_t(kArcNameSize))
        return -1;   // stored names hold at most 15 bytes
    // the index only narrows the search: entries for a key may continue past its start entry
    // (an entry without a name is none: damaged entries are kept that way)
    if (len == 0)
        return -1;
    // A start at or past the table's end skips the loop and finds nothing. Comparing len + 1 bytes
    // includes the zero, so "ab" does not match "abc"; the length check above keeps that within
    // the 16 stored bytes. Of duplicate names, the first from the start position is found.
    for (int i = _StartEntry(name); i < int(entries_.size()); ++i) {
        if (!std::memcmp(entries_[size_t(i)].name, name, len + 1))
            return i;
    }
    return -1;
}

CArcStream* CArcFile::OpenMember(const char* name, uint32_t* size) const
{
    int i = FindEntry(name);
    if (i < 0)
        return nullptr;
    const Entry& e = entries_[size_t(i)];
    FILE* f = OpenRegularFile(path_);
    if (!f)
        return nullptr;
    if (fseeko(f, off_t(e.offset), SEEK_SET) != 0) {
        std::fclose(f);
        return nullptr;
    }
    if (size)
        *size = e.size;
    return new CArcStream(f, e.offset, e.size);
}

void CArcFile::CloseMember(CArcStream* stream) const
{
    delete stream;
}
