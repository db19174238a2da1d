// The ".arc" archive: a 16-byte header, a table of named entries, an optional index that
// narrows the name search, then the member data, all little-endian and stored unchanged.
//
//   header   0: "MAI\n"   4: unused   8: int32 entry count   12: unused
//            13: index level (2 = an index table follows)   14: uint16 index entry count
//   entry    16 + 24*i: char name[16] (NUL-terminated)  uint32 offset  uint32 size
//   index    16 + 24*count + 8*j: uint32 key (first three name bytes)  int32 start entry
//
// CArcFile loads the tables once and then hands out a fresh CArcStream per member request.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "resource/ArcStream.h"

constexpr uint32_t kArcMagic = 0x0A49414D;   // "MAI\n" as a little-endian word
constexpr int kArcHeaderSize = 16;
constexpr int kArcEntrySize = 24;
constexpr int kArcIndexEntrySize = 8;
constexpr int kArcNameSize = 16;             // names hold at most 15 bytes plus the NUL
constexpr int kArcIndexLevel = 2;
// The entry table is read this many entries at a time.
constexpr int kArcPieceEntries = 4096;
// Entries kept at most (24 MB of table): more than any game's archive holds; the rest of a
// table claiming more is set aside as damage.
constexpr int kArcMaxEntries = 1 << 20;

// The index key of a name: its first three bytes (0 where the name is shorter).
uint32_t ArcKeyOf(const char* name);

class CArcFile {
public:
    struct Entry {
        char name[kArcNameSize];
        uint32_t offset;
        uint32_t size;
    };
    struct IndexEntry {
        uint32_t key;
        int32_t start;
    };

    CArcFile();
    explicit CArcFile(const char* path);   // calls Open
    ~CArcFile();
    CArcFile(const CArcFile&) = delete;
    CArcFile& operator=(const CArcFile&) = delete;

    // Reads the header and both tables. Fails when already open, when the file is missing
    // or unreadable or not a regular file (a FIFO is refused without waiting on it), on a
    // wrong magic, and when the tables run past the file's end; Error() then says why. A
    // failed Open leaves the reader marked open with no entries: lookups fail and Close resets
    // it. A damaged entry (a name empty or without its NUL, member data beyond the file's end,
    // an entry beyond kArcMaxEntries) does not fail the archive: it is dropped as it is read,
    // Entries() holds only the intact ones (the index's start entries renumbered to match),
    // and Damage() says so.
    bool Open(const char* path);
    void Close();

    // A new stream positioned at the member's first byte, or null (not open, null name, no
    // such member, the file cannot be opened). Names compare byte for byte, case matters.
    // *size (when given) receives the member's size.
    CArcStream* OpenMember(const char* name, uint32_t* size = nullptr) const;
    // Closes a stream from OpenMember; null is ignored.
    void CloseMember(CArcStream* stream) const;

    // The entry number a lookup of `name` finds, or -1 (the same search as OpenMember).
    int FindEntry(const char* name) const;

    bool IsOpen() const { return open_; }
    const std::string& Path() const { return path_; }
    const std::vector<Entry>& Entries() const { return entries_; }
    const std::vector<IndexEntry>& Index() const { return index_; }
    // Why the last Open failed ("" after success).
    const std::string& Error() const { return error_; }
    // After a successful Open: "" for a whole archive, else how many entries were set aside
    // as damaged and why the first one was.
    const std::string& Damage() const { return damage_; }

private:
    int _StartEntry(const char* name) const;
    bool _Fail(const std::string& why);

    std::string path_;
    std::vector<Entry> entries_;
    std::vector<IndexEntry> index_;
    int32_t entryCount_ = 0;
    uint16_t indexCount_ = 0;
    bool open_ = false;
    std::string error_;
    std::string damage_;
};
