/*
 * Loads an archive's tables into memory and answers name lookups from them. Open checks the header
 * and the table sizes against the file's length, reads the entries and then the index into locals,
 * and stores them in the object only when all reads have succeeded. FindEntry takes a start
 * position from the index and scans the entries from there. OpenMember opens the file again under
 * the stored path, so the reader itself holds no file handle between calls.
 */
#include "resource/ArcFile.h"

#include <sys/stat.h>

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
    // Set before the checks, so even a failed Open must be followed by Close before the next try.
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
    // The resolved form is kept because OpenMember opens the file by this path later.
    path_ = resolved;

    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path_.c_str(), "rb"), &std::fclose);
    if (!f)
        return _Fail(path_ + ": cannot be opened");
    // Asked again on the open handle, so that type and size belong to the file being read even if
    // the path has changed since the first stat.
    if (fstat(fileno(f.get()), &st) != 0 || !S_ISREG(st.st_mode))
        return _Fail(path_ + ": not a regular file");
    const uint64_t fileSize = uint64_t(st.st_size);

    unsigned char header[kArcHeaderSize];
    if (std::fread(header, 1, sizeof header, f.get()) != sizeof header)
        return _Fail(path_ + ": shorter than an archive header");
    if (Le32(header) != kArcMagic)
        return _Fail(path_ + ": not an archive (wrong magic)");

    int32_t count = int32_t(Le32(header + 8));
    uint16_t indexCount = uint16_t(header[14] | header[15] << 8);
    // The index count matters only at the matching level; otherwise no index is read and searches
    // start at entry 0.
    bool hasIndex = header[13] == kArcIndexLevel && indexCount != 0;
    if (count < 0)
        count = 0;

    // the tables must lie inside the file before anything is allocated for them
    uint64_t tableEnd = kArcHeaderSize + uint64_t(count) * kArcEntrySize;
    if (tableEnd > fileSize)
        return _Fail(path_ + ": entry table of " + std::to_string(count) + " entries runs past the end of the file");
    uint64_t indexEnd = tableEnd + (hasIndex ? uint64_t(indexCount) * kArcIndexEntrySize : 0);
    if (indexEnd > fileSize)
        return _Fail(path_ + ": index table runs past the end of the file");

    // Filled as locals, so an early return on a read error leaves no half-read table in the
    // object.
    std::vector<Entry> entries(static_cast<size_t>(count));
    int damaged = 0;
    std::string reasons;
    for (int32_t i = 0; i < count; ++i) {
        unsigned char raw[kArcEntrySize];
        if (std::fread(raw, 1, sizeof raw, f.get()) != sizeof raw)
            return _Fail(path_ + ": read error in the entry table");
        Entry& e = entries[size_t(i)];
        std::memcpy(e.name, raw, kArcNameSize);
        e.offset = Le32(raw + 16);
        e.size = Le32(raw + 20);
        // a damaged entry is set aside as an empty one, which no name matches; the rest of
        // the archive stays usable
        std::string why;
        // The terminator is checked first because the next branch builds a string from the name.
        // The sum there is taken in 64 bits: offset 0xFFFFFFF0 with size 0x20 would wrap to 0x10
        // in 32 bits and pass.
        if (!std::memchr(e.name, 0, kArcNameSize))
            why = "entry " + std::to_string(i) + " has a name without its terminating zero";
        else if (uint64_t(e.offset) + e.size > fileSize)
            why = "member \"" + std::string(e.name) + "\" lies past the end of the file";
        if (!why.empty()) {
            // the first few reasons are enough to find the fault
            if (damaged < 4)
                reasons += (damaged ? "; " : "") + why;
            else if (damaged == 4)
                reasons += "; ...";
            ++damaged;
            // The slot is blanked, not removed, because index start values are entry numbers and
            // later entries must keep theirs.
            e = Entry{};
        }
    }
    if (damaged)
        damage_ = path_ + ": " + std::to_string(damaged) + (damaged == 1 ? " damaged entry" : " damaged entries") +
                  " treated as absent (" + reasons + ")";

    std::vector<IndexEntry> index;
    if (hasIndex) {
        index.resize(indexCount);
        for (auto& ie : index) {
            unsigned char raw[kArcIndexEntrySize];
            if (std::fread(raw, 1, sizeof raw, f.get()) != sizeof raw)
                return _Fail(path_ + ": read error in the index table");
            ie.key = Le32(raw);
            ie.start = int32_t(Le32(raw + 4));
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
    FILE* f = std::fopen(path_.c_str(), "rb");
    if (!f)
        return nullptr;
    // No stream owns the handle yet, so it must be closed here. *size is written only once the
    // seek has succeeded.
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
