// The game record that outlives a play-through: the hero's names, the unlock flags, the
// script's flag bits and the last used slot ("data00.sav"), the read marks behind skipping
// read text, and the 31 slot files "data01.sav" .. "data31.sav".
//
// Every file is written to a temporary name and renamed over the old one, so a failed or
// interrupted write never destroys the save that was there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "save/SaveFile.h"

constexpr int kSystemRecordSize = 120;
constexpr int kSlotCount = 31;
constexpr int kResumeSlot = 30;
constexpr int kPictureCount = 58;
constexpr int kSceneCount = 12;
constexpr int kSlotHeaderSize = 17;
constexpr int kSlotStateSize = 556;
constexpr int kNameBytes = 12;
constexpr int kMarkNameSize = 17;
// The largest read-marks table read (its head, block records and marks): some three million
// pages, more than any script holds. A larger table is refused unread.
constexpr uint64_t kMaxReadMarksSize = 16u << 20;
// The largest script record of a slot: its head, 255 call frames, the saved globals and the
// frames' variables. A slot file larger than header, state and such a record is refused unread.
constexpr uint64_t kMaxScriptRecordSize = 16u << 20;
constexpr uint64_t kMaxSlotFileSize = kSlotHeaderSize + kSlotStateSize + kMaxScriptRecordSize;
// New read marks reach the disk at most this often (ms), so a crash loses only the last few.
constexpr uint32_t kReadMarksWriteInterval = 5000;

// One block's read marks: positions of its new-page commands with a read byte each, kept
// packed as in the file (int32 position, then the read byte) so the script marks them in place.
struct CReadMarkBlock {
    char name[kMarkNameSize] = {};
    int32_t markCount = 0;
    std::vector<uint8_t> packed;   // markCount x 5 bytes
    int32_t Position(int i) const;
    uint8_t& Read(int i) { return packed[static_cast<size_t>(i) * 5 + 4]; }
    void Add(int32_t position, uint8_t read);
};

struct CReadMarks {
    int32_t atSize = 0;   // the size of the file "at" the table was built for
    std::vector<CReadMarkBlock> blocks;
};

// The 120-byte system record as it lies in the file.
#pragma pack(push, 1)
struct CSystemRecord {
    char familyName[13];
    char givenName[13];
    uint8_t pictureFlags[kPictureCount];
    uint8_t sceneFlags[kSceneCount];
    uint32_t flagBits;
    uint32_t reserved0;
    int32_t lastSlot;
    uint32_t seed;
    uint32_t checksum;
    uint32_t reserved1;
};
#pragma pack(pop)
static_assert(sizeof(CSystemRecord) == kSystemRecordSize, "system record layout");

class CSaveData {
public:
    CSaveData();    // loads "data00.sav" (and the read marks) at once
    ~CSaveData();   // writes the system record back

    void LoadSystem();
    bool WriteSystem();

    // Bytes stored (length + 1), or 0 when the text is longer than 12 bytes.
    int SetFamilyName(const char* text);
    int SetGivenName(const char* text);
    const char* FamilyName() const { return record.familyName; }
    const char* GivenName() const { return record.givenName; }

    int IsPictureSeen(int k) const;     // 1/0; -1 for k >= 58
    int IsSceneUnlocked(int k) const;   // 1/0; 0 for k >= 12
    void SetPictureSeen(int k);
    void SetSceneUnlocked(int k);
    uint32_t FlagBits() const { return record.flagBits; }
    void SetFlagBits(uint32_t bits) { record.flagBits = bits; }
    int LastSlot() const { return record.lastSlot; }
    void SetLastSlot(int slotPlusOne) { record.lastSlot = slotPlusOne; }

    // out[s] = 1 when slot s holds a game (its header reads and byte 16 is 1).
    void SlotsInUse(int out[kSlotCount]) const;

    // The slot file's two records as the script builds them. Writes the 17-byte header and
    // both records; on success, unless s is the resume slot, lastSlot = s + 1.
    bool WriteSlot(int s, const std::vector<uint8_t>& state, const std::vector<uint8_t>& script);
    // Reads both records back (the state record must be 556 bytes); without `withScript` only
    // the state record. False on any failure, and for a file that is not a regular file or is
    // larger than kMaxSlotFileSize (refused unread).
    bool ReadSlot(int s, std::vector<uint8_t>& state, std::vector<uint8_t>& script, bool withScript = true) const;
    static std::string SlotFileName(int s);   // "data01.sav" .. "data31.sav"

    // The read-marks table lent to the script; null when none could be loaded (then every
    // block counts as read).
    CReadMarks* ReadMarks() { return marksLoaded_ ? &marks_ : nullptr; }
    // The script marked a page read for the first time: the table is written with the system
    // record at once, unless it was written less than kReadMarksWriteInterval ago; then the
    // next new mark after that (or the program end) writes it.
    void PageFirstRead();
    bool ReadMarksPending() const { return marksPending_; }

    static uint32_t Checksum(const CSystemRecord& r);
    // Parses a read-marks table (the layout of the file "at" and of data00.sav after 120).
    static bool ParseReadMarks(const uint8_t* data, size_t size, CReadMarks& out);
    static std::vector<uint8_t> SerializeReadMarks(const CReadMarks& marks);

    CSystemRecord record;
    int slotInProgress = -1;

private:
    void _NewRecord();
    void _LoadReadMarks();
    CReadMarks marks_;
    bool marksLoaded_ = false;
    bool marksPending_ = false;      // marks set since the table was last written
    bool marksEverWritten_ = false;
    uint32_t marksWrittenAt_ = 0;    // Ticks() of that write
};

extern CSaveData* g_saveData;
// The default names of a new record (Shift-JIS, two double-byte characters each).
extern const char* const kDefaultFamilyName;
extern const char* const kDefaultGivenName;
