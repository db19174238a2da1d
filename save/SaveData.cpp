/*
 * Keeps the game's lasting state in memory and moves it to and from disk. The constructor loads
 * the system record and the read marks, and the destructor writes them back. In between, the
 * setters change only the record in memory, which reaches the disk with the next WriteSystem.
 * PageFirstRead calls that early when new marks have waited long enough. Slot files are written
 * and read on their own, but a normal slot save also changes lastSlot in the shared record. All
 * writing goes through WriteFileAtomically.
 */
#include "save/SaveData.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "config/Config.h"
#include "platform/Files.h"
#include "platform/Platform.h"

CSaveData* g_saveData = nullptr;
const char* const kDefaultFamilyName = "\x92\xA9\x96\xB6";   // "朝霧"
const char* const kDefaultGivenName = "\x96\xA9\x91\xBE";    // "湊太"

namespace {
std::string SavePath(const char* name) { return g_config ? g_config->SaveFile(name) : std::string(name); }

// The whole of a regular file no larger than `limit`; false when it is missing, not a regular
// file (a FIFO in its place is refused without waiting on it) or larger.
bool ReadWhole(const std::string& path, std::vector<uint8_t>& out, uint64_t limit)
{
    out.clear();
    uint64_t size = 0;
    FILE* f = CPlatform::Get().Files().OpenRegular(path, &size);
    if (!f)
        return false;
    bool ok = size <= limit;
    if (ok) {
        out.resize(size_t(size));
        ok = std::fread(out.data(), 1, out.size(), f) == out.size();
    }
    std::fclose(f);
    if (!ok)
        out.clear();
    return ok;
}

// `size` bytes at `offset` of an open file.
bool ReadAt(FILE* f, uint64_t offset, size_t size, std::vector<uint8_t>& out)
{
    // pread takes an absolute offset, so earlier reads don't matter. A short read counts as
    // failure and still leaves `out` resized, so the caller must not use it then.
    out.resize(size);
    return size == 0 || pread(fileno(f), out.data(), size, off_t(offset)) == ssize_t(size);
}

long FileSize(const std::string& path)
{
    struct stat st;
    if (stat(CPlatform::Get().Files().Resolve(path).c_str(), &st) != 0)
        return -1;
    return static_cast<long>(st.st_size);
}

void Put32(std::vector<uint8_t>& v, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// The top byte is widened to unsigned before the shift, since as an int it could run into the sign
// bit. FF FF FF FF gives -1, which is why callers test for negative counts and sizes.
int32_t Get32(const uint8_t* p) { return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24)); }

// `field` must have 13 bytes. A refused text leaves the old name untouched; an accepted one clears
// the whole field first, which also supplies the terminator, so `text` must not point into
// `field`. A 4-byte name returns 5, an empty one 1.
int StoreName(char* field, const char* text)
{
    if (!text)
        return 0;
    size_t n = std::strlen(text);
    if (n > static_cast<size_t>(kNameBytes))
        return 0;
    std::memset(field, 0, 13);
    std::memcpy(field, text, n);
    return static_cast<int>(n + 1);
}
}  // namespace

CSaveData::CSaveData()
{
    std::memset(&record, 0, sizeof record);
    LoadSystem();
}

CSaveData::~CSaveData()
{
    WriteSystem();
    // Another object may have taken the global over; only its own pointer is cleared.
    if (g_saveData == this)
        g_saveData = nullptr;
}

// The seed plus each flag byte times its 1-based index, wrapping at 32 bits. Names, flagBits and
// lastSlot do not enter it. Seed 1000 with pictureFlags[2] = 3 and sceneFlags[0] = 1 gives 1000 +
// 9 + 1 = 1010.
uint32_t CSaveData::Checksum(const CSystemRecord& r)
{
    uint32_t sum = r.seed;
    for (int k = 0; k < kPictureCount; ++k)
        sum += static_cast<uint32_t>(r.pictureFlags[k]) * static_cast<uint32_t>(k + 1);
    for (int k = 0; k < kSceneCount; ++k)
        sum += static_cast<uint32_t>(r.sceneFlags[k]) * static_cast<uint32_t>(k + 1);
    return sum;
}

void CSaveData::_NewRecord()
{
    std::memset(&record, 0, sizeof record);
    StoreName(record.familyName, kDefaultFamilyName);
    StoreName(record.givenName, kDefaultGivenName);
    record.reserved1 = 5;
    // The seed must be set before the checksum, which starts from it.
    record.seed = CPlatform::Get().Ticks();
    record.checksum = Checksum(record);
}

void CSaveData::LoadSystem()
{
    std::vector<uint8_t> bytes;
    bool ok = false;
    if (FILE* f = CPlatform::Get().Files().OpenRegular(SavePath("data00.sav"))) {
        // the record is the first 120 bytes, whatever follows it
        ok = ReadAt(f, 0, kSystemRecordSize, bytes);
        std::fclose(f);
    }
    if (ok) {
        // Checked in a local copy, so `record` changes only once the file is accepted.
        CSystemRecord r;
        std::memcpy(&r, bytes.data(), sizeof r);
        ok = Checksum(r) == r.checksum;
        if (ok) {
            // names must stay terminated whatever the file held
            r.familyName[12] = 0;
            r.givenName[12] = 0;
            record = r;
        }
    }
    if (!ok)
        _NewRecord();
    // A later LoadSystem rereads the record but keeps the marks: ReadMarks() lends out a pointer
    // to them, and they may hold marks not yet written.
    if (!marksLoaded_)
        _LoadReadMarks();
}

// Marks lie 5 bytes apart: mark 2 has its position in bytes 10 to 13 and its read byte at 14. The
// index is not checked, so it must be below markCount.
int32_t CReadMarkBlock::Position(int i) const { return Get32(packed.data() + static_cast<size_t>(i) * 5); }

void CReadMarkBlock::Add(int32_t position, uint8_t read)
{
    Put32(packed, static_cast<uint32_t>(position));
    packed.push_back(read);
    markCount = static_cast<int32_t>(packed.size() / 5);
}

// Layout: an 8-byte head (block count, size of "at"), a 25-byte record per block, then the marks
// of all blocks in the same order. Two blocks with 3 and 0 marks take 8 + 50 + 15 = 73 bytes;
// bytes beyond that are ignored. On false `out` may be partly filled.
bool CSaveData::ParseReadMarks(const uint8_t* data, size_t size, CReadMarks& out)
{
    out = CReadMarks();
    if (size < 8)
        return false;
    int32_t count = Get32(data);
    out.atSize = Get32(data + 4);
    // Tested in 64 bits and before the resize, so a damaged count can neither overflow nor cause a
    // huge allocation.
    if (count < 0 || static_cast<uint64_t>(count) * 25 > size - 8)
        return false;
    size_t pos = 8;
    out.blocks.resize(static_cast<size_t>(count));
    for (auto& b : out.blocks) {
        std::memcpy(b.name, data + pos, kMarkNameSize);
        b.name[kMarkNameSize - 1] = 0;
        b.markCount = Get32(data + pos + 17);
        if (b.markCount < 0)
            return false;
        pos += 25;
    }
    for (auto& b : out.blocks) {
        if (b.markCount == 0)
            continue;
        // `pos` never passes `size`, so the unsigned subtraction cannot wrap.
        if (static_cast<uint64_t>(b.markCount) * 5 > size - pos)
            return false;
        b.packed.assign(data + pos, data + pos + static_cast<size_t>(b.markCount) * 5);
        pos += static_cast<size_t>(b.markCount) * 5;
    }
    return true;
}

std::vector<uint8_t> CSaveData::SerializeReadMarks(const CReadMarks& marks)
{
    std::vector<uint8_t> v;
    Put32(v, static_cast<uint32_t>(marks.blocks.size()));
    Put32(v, static_cast<uint32_t>(marks.atSize));
    for (const auto& b : marks.blocks) {
        v.insert(v.end(), b.name, b.name + kMarkNameSize);
        // Counted from the packed bytes rather than markCount, so the count agrees with the marks
        // written below, where an incomplete last mark is dropped: 12 bytes give 2 marks.
        Put32(v, static_cast<uint32_t>(b.packed.size() / 5));
        Put32(v, 0);
    }
    for (const auto& b : marks.blocks)
        v.insert(v.end(), b.packed.begin(), b.packed.begin() + static_cast<long>(b.packed.size() / 5 * 5));
    return v;
}

// A data00.sav longer than the record supplies the table, otherwise "at" does. There is no second
// try: if the saved table is refused, this run has none, WriteSystem then writes the bare 120
// bytes, and the next start reads "at".
void CSaveData::_LoadReadMarks()
{
    std::string atPath = g_config ? g_config->DataFile("at") : std::string("at");
    long atSize = FileSize(atPath);
    std::vector<uint8_t> bytes;
    const uint8_t* data = nullptr;
    size_t size = 0;
    std::string sysPath = SavePath("data00.sav");
    // a table larger than any a script can have is refused unread (no table: every block
    // counts as read)
    if (FileSize(sysPath) > kSystemRecordSize) {
        if (ReadWhole(sysPath, bytes, kSystemRecordSize + kMaxReadMarksSize)) {
            data = bytes.data() + kSystemRecordSize;
            size = bytes.size() - kSystemRecordSize;
        }
    } else if (ReadWhole(atPath, bytes, kMaxReadMarksSize)) {
        data = bytes.data();
        size = bytes.size();
    }
    CReadMarks parsed;
    // The size stored in the table must equal the present size of "at", so marks made for a
    // different "at" are dropped.
    if (data && ParseReadMarks(data, size, parsed) && parsed.atSize == atSize) {
        marks_ = std::move(parsed);
        marksLoaded_ = true;
    }
}

bool CSaveData::WriteSystem()
{
    // Setters leave the checksum stale, so it is recomputed here, after the new seed it depends
    // on.
    record.seed = CPlatform::Get().Ticks();
    record.checksum = Checksum(record);
    std::vector<uint8_t> bytes(kSystemRecordSize);
    std::memcpy(bytes.data(), &record, kSystemRecordSize);
    if (marksLoaded_) {
        std::vector<uint8_t> m = SerializeReadMarks(marks_);
        bytes.insert(bytes.end(), m.begin(), m.end());
    }
        bool ok = WriteFileAtomically(SavePath("data00.sav"), bytes, "CSaveData::WriteSystem");
    // After a failed write the marks stay pending and the old write time stands, so a later new
    // mark can try again.
    if (ok && marksLoaded_) {
        marksPending_ = false;
        marksWrittenAt_ = CPlatform::Get().Ticks();
        marksEverWritten_ = true;
    }
    return ok;
}

int CSaveData::SetFamilyName(const char* text) { return StoreName(record.familyName, text); }
int CSaveData::SetGivenName(const char* text) { return StoreName(record.givenName, text); }

int CSaveData::IsPictureSeen(int k) const
{
    if (k < 0 || k >= kPictureCount)
        return -1;
    return record.pictureFlags[k] ? 1 : 0;
}

int CSaveData::IsSceneUnlocked(int k) const
{
    if (k < 0 || k >= kSceneCount)
        return 0;
    return record.sceneFlags[k] ? 1 : 0;
}

void CSaveData::SetPictureSeen(int k)
{
    // The flag holds k + 1 instead of 1; readers test only for non-zero, but Checksum uses the
    // value.
    if (k >= 0 && k < kPictureCount)
        record.pictureFlags[k] = static_cast<uint8_t>(k + 1);
}

void CSaveData::SetSceneUnlocked(int k)
{
    if (k >= 0 && k < kSceneCount)
        record.sceneFlags[k] = static_cast<uint8_t>(k + 1);
}

std::string CSaveData::SlotFileName(int s)
{
    char name[24];
    // The + 1 keeps slot 0 off "data00.sav", the system record. The range is not checked here, so
    // callers do it first.
    std::snprintf(name, sizeof name, "data%02d.sav", s + 1);
    return name;
}

void CSaveData::SlotsInUse(int out[kSlotCount]) const
{
    for (int s = 0; s < kSlotCount; ++s) {
        out[s] = 0;
        FILE* f = CPlatform::Get().Files().OpenRegular(SavePath(SlotFileName(s).c_str()));
        if (!f)
            continue;
        uint8_t head[kSlotHeaderSize];
        // Only the header is looked at, so ReadSlot may still refuse a slot reported here.
        if (std::fread(head, 1, sizeof head, f) == sizeof head && head[16] == 1)
            out[s] = 1;
        std::fclose(f);
    }
}

bool CSaveData::WriteSlot(int s, const std::vector<uint8_t>& state, const std::vector<uint8_t>& script)
{
    if (s < 0 || s >= kSlotCount || state.size() != static_cast<size_t>(kSlotStateSize))
        return false;
    // Holds the slot number only while the write runs; it returns to -1 on success and failure
    // alike.
    slotInProgress = s;
    std::vector<uint8_t> bytes;
    // The header gives offset 17 and size 556 for the state, then offset 573 and the script's
    // size; the byte at 16 marks the slot as used.
    Put32(bytes, kSlotHeaderSize);
    Put32(bytes, kSlotStateSize);
    Put32(bytes, kSlotHeaderSize + kSlotStateSize);
    Put32(bytes, static_cast<uint32_t>(script.size()));
    bytes.push_back(1);
    bytes.insert(bytes.end(), state.begin(), state.end());
    bytes.insert(bytes.end(), script.begin(), script.end());
    bool ok = WriteFileAtomically(SavePath(SlotFileName(s).c_str()), bytes, "CSaveData::WriteSlot");
    // Changed in memory only; WriteSystem has to run before it is on disk.
    if (ok && s != kResumeSlot)
        record.lastSlot = s + 1;
    slotInProgress = -1;
    return ok;
}

bool CSaveData::ReadSlot(int s, std::vector<uint8_t>& state, std::vector<uint8_t>& script, bool withScript) const
{
    state.clear();
    script.clear();
    if (s < 0 || s >= kSlotCount)
        return false;
    uint64_t fileSize = 0;
    std::unique_ptr<FILE, int (*)(FILE*)> f(CPlatform::Get().Files().OpenRegular(SavePath(SlotFileName(s).c_str()), &fileSize),
                                            &std::fclose);
    // a file larger than any slot can be is not one: refused unread
    if (!f || fileSize < uint64_t(kSlotHeaderSize) || fileSize > kMaxSlotFileSize)
        return false;
    std::vector<uint8_t> head;
    if (!ReadAt(f.get(), 0, kSlotHeaderSize, head))
        return false;
    // Held in 64 bits so that offset + size cannot overflow in the bounds test.
    int64_t stOff = Get32(head.data()), stSize = Get32(head.data() + 4);
    int64_t scOff = Get32(head.data() + 8), scSize = Get32(head.data() + 12);
    auto inside = [&](int64_t off, int64_t size) {
        return off >= 0 && size >= 0 && uint64_t(off + size) <= fileSize;
    };
    // The script's bounds must hold even when only the state is wanted.
    if (stSize != kSlotStateSize || !inside(stOff, stSize) || !inside(scOff, scSize))
        return false;
    if (!ReadAt(f.get(), uint64_t(stOff), size_t(stSize), state) ||
        (withScript && !ReadAt(f.get(), uint64_t(scOff), size_t(scSize), script))) {
        state.clear();
        script.clear();
        return false;
    }
    return true;
}

void CSaveData::PageFirstRead()
{
    if (!marksLoaded_)
        return;
    marksPending_ = true;
    uint32_t now = CPlatform::Get().Ticks();
    // The first mark is written at once. Unsigned subtraction stays right when the tick counter
    // wraps: written at 4294967000, now 4704, gives 5000, so it writes. Any successful WriteSystem
    // with marks loaded restarts the interval.
    if (!marksEverWritten_ || now - marksWrittenAt_ >= kReadMarksWriteInterval)
        WriteSystem();
}
