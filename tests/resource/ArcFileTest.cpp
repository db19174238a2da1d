/*
 * Archives are written to a temporary directory, opened with the reader and searched by name, and
 * the bytes that come back are compared with those put in. Well-formed archives come from the
 * writer; odd or damaged ones are put together byte by byte, so that header, index and entry
 * fields can hold values chosen by the test. The later tests follow the streams: their position,
 * their independence from each other and from the reader, and the shared graphic archive that is
 * opened and closed through global functions.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/Config.h"
#include "resource/ArcFile.h"
#include "resource/ArcWriter.h"
#include "resource/GraphicArchive.h"
#include "tests/support/TestSupport.h"

namespace {

// Appends the value lowest byte first, whatever the byte order of the machine.
void Put32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s += char(v >> (8 * i));
}

// A hand-made archive: entries in the order given, the index as given, data behind both.
struct RawEntry {
    std::string name;   // stored into 16 bytes as is (may be 16 bytes without a NUL)
    std::string data;
};
// Lays out a 16-byte header, 24 bytes per entry (name 16, offset 4, size 4), 8 bytes per index
// pair (key, start entry), then the data. In the header the count is at byte 8, the level at 13
// and the index count at 14 and 15. The damage tests patch bytes by these positions, so a change
// of layout must be carried over to them.
std::string RawArchive(const std::vector<RawEntry>& entries, const std::vector<std::pair<uint32_t, int32_t>>& index,
                       int level = 2, int32_t count = -1)
{
    std::string s = "MAI\n";
    Put32(s, 0);
    // A negative argument means the real number of entries; any other value is stored as given,
    // which lets a header promise more entries than follow.
    Put32(s, uint32_t(count < 0 ? int32_t(entries.size()) : count));
    s += char(0);
    s += char(level);
    s += char(index.size() & 0xFF);
    s += char(index.size() >> 8);
    // Offsets count from the start of the file. Two entries and one index pair put the first data
    // byte at 16 + 48 + 8 = 72.
    uint32_t offset = uint32_t(16 + 24 * entries.size() + 8 * index.size());
    for (const RawEntry& e : entries) {
        std::string name = e.name;
        // Pads a short name with zeros and cuts a long one; a name of exactly 16 bytes fills the
        // field and has no terminating zero.
        name.resize(16, '\0');
        s += name;
        Put32(s, offset);
        Put32(s, uint32_t(e.data.size()));
        offset += uint32_t(e.data.size());
    }
    for (auto [key, start] : index) {
        Put32(s, key);
        // A negative start entry is stored as its two's complement bits.
        Put32(s, uint32_t(start));
    }
    for (const RawEntry& e : entries)
        s += e.data;
    return s;
}

// The member's bytes as a lookup hands them out, or "<none>".
std::string Member(const CArcFile& arc, const char* name)
{
    uint32_t size = 0;
    // The caller owns the stream it gets. The size has to be asked for as well, because the stream
    // itself does not stop at the member's end. A short read gets a text of its own, so it can't
    // be mistaken for an absent member.
    std::unique_ptr<CArcStream> s(arc.OpenMember(name, &size));
    if (!s)
        return "<none>";
    std::string out(size, '\0');
    if (!s->ReadExact(out.data(), size))
        return "<short>";
    return out;
}

// The cases below show what a key covers: the first three bytes of the name, the first one lowest.
// So "abc1" and "abc2" share the key of "abc", and shorter names leave the upper bytes zero.
uint32_t Key(const char* k) { return ArcKeyOf(k); }

class ArcFileTest : public ::testing::Test {
protected:
    // Each call with the same name overwrites the file before it, so a test with many cases leaves
    // one file. The directory belongs to the fixture and is new for each test.
    std::string Make(const std::string& bytes, const char* name = "a.arc")
    {
        std::string path = dir.File(name);
        EXPECT_TRUE(WriteFileBytes(path, bytes));
        return path;
    }
    CTempDir dir;
};

TEST_F(ArcFileTest, WriterRoundTrip)
{
    CArcWriter w;
    // The names cover keys shared by several members ("bgm14_i" and "bgm14"), names shorter than a
    // key, and 15 characters, the longest that leaves room for the terminating zero.
    std::vector<std::string> names = {"sg012", "evmi201a", "ed003", "bgm14_i", "bgm14", "a", "ab", "sg0",
                                      "123456789012345"};
    for (size_t i = 0; i < names.size(); ++i)
        ASSERT_TRUE(w.Add(names[i], names[i] + std::string(i * 37, char('A' + i))));
    ASSERT_TRUE(w.Add("empty", ""));
    std::string path = dir.File("r.arc");
    ASSERT_TRUE(w.Write(path)) << w.Error();

    CArcFile arc;
    ASSERT_TRUE(arc.Open(path.c_str())) << arc.Error();
    EXPECT_EQ(arc.Entries().size(), names.size() + 1);
    EXPECT_FALSE(arc.Index().empty());
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(Member(arc, names[i].c_str()), names[i] + std::string(i * 37, char('A' + i)));
    EXPECT_EQ(Member(arc, "empty"), "");
    // every index start entry is at or before each entry with its key
    for (const auto& ie : arc.Index()) {
        // A lookup begins at the index's start entry and only moves forward, so a start behind a
        // matching entry would hide that member.
        for (size_t i = 0; i < arc.Entries().size(); ++i) {
            if (ArcKeyOf(arc.Entries()[i].name) == ie.key) {
                EXPECT_LE(ie.start, int(i));
            }
        }
    }
    // nothing but the archive is left beside it
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.Path()))
        files += e.is_regular_file();
    EXPECT_EQ(files, 1);
}

TEST_F(ArcFileTest, WriterRefusesBadNames)
{
    CArcWriter w;
    // Sixteen characters would fill the name field and leave no place for the terminating zero.
    EXPECT_FALSE(w.Add("1234567890123456", "x"));
    EXPECT_NE(w.Error().find("16 bytes"), std::string::npos) << w.Error();
    EXPECT_FALSE(w.Add("", "x"));
    EXPECT_TRUE(w.Add("Se000", "x"));
    EXPECT_TRUE(w.Add("se000", "y"));   // case makes a different name
    EXPECT_FALSE(w.Add("se000", "z"));
    EXPECT_NE(w.Error().find("twice"), std::string::npos) << w.Error();
    // Refused names leave nothing behind: of the five calls only the two that succeeded count.
    EXPECT_EQ(w.Count(), 2u);
    EXPECT_FALSE(w.Write(dir.File("missing/dir/x.arc")));
    EXPECT_FALSE(w.Error().empty());
}

TEST_F(ArcFileTest, WriterDropsAnIndexTooLargeForItsCount)
{
    // more distinct keys than the 16-bit index count holds: no index, every name still found
    CArcWriter w;
    const int kMembers = 70000;
    // Writes the number in base 255 with every digit raised by one, so no byte is zero and no name
    // ends early. The three digits are the whole key, which gives 70000 different keys, more than
    // the 65535 a 16-bit count can hold. The closing 'x' lies outside the key.
    auto nameOf = [](int i) {
        return std::string{char(1 + i % 255), char(1 + i / 255 % 255), char(1 + i / 65025), 'x'};
    };
    for (int i = 0; i < kMembers; ++i)
        ASSERT_TRUE(w.Add(nameOf(i), ""));
    ASSERT_TRUE(w.Write(dir.File("big.arc")));
    CArcFile arc;
    ASSERT_TRUE(arc.Open(dir.File("big.arc").c_str()));
    EXPECT_TRUE(arc.Index().empty());
    // Besides both ends, the numbers on either side of the 16-bit limit are looked up.
    for (int i : {0, 1, 65534, 65535, kMembers - 1})
        EXPECT_GE(arc.FindEntry(nameOf(i).c_str()), 0) << i;
}

TEST_F(ArcFileTest, LookupRules)
{
    CArcWriter w;
    ASSERT_TRUE(w.Add("sg012", "lower"));
    ASSERT_TRUE(w.Add("SG012", "upper"));
    ASSERT_TRUE(w.Add("123456789012345", "fifteen"));
    ASSERT_TRUE(w.Write(dir.File("l.arc")));
    CArcFile arc;
    ASSERT_TRUE(arc.Open(dir.File("l.arc").c_str()));
    struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"sg012", "lower"},
        {"SG012", "upper"},
        {"Sg012", "<none>"},
        {"sg012.bmp", "<none>"},   // no extension is added or stripped
        {"sg01", "<none>"},
        {"123456789012345", "fifteen"},
        {"1234567890123456", "<none>"},   // 16 characters never match
        {"", "<none>"},
    };
    for (auto& c : cases)
        EXPECT_EQ(Member(arc, c.name), c.expected) << c.name;
    // A null name finds nothing and gives a null stream.
    EXPECT_EQ(arc.OpenMember(nullptr, nullptr), nullptr);

    // without a size out-parameter the stream is positioned just the same
    std::unique_ptr<CArcStream> s(arc.OpenMember("SG012"));
    ASSERT_TRUE(s);
    char buf[5];
    ASSERT_TRUE(s->ReadExact(buf, 5));
    EXPECT_EQ(std::string(buf, 5), "upper");
    EXPECT_EQ(s->Size(), 5u);
    // The position counts from the start of the archive file, not of the member, so it is the
    // start plus the 5 bytes read.
    EXPECT_EQ(s->Tell(), int64_t(s->Start()) + 5);
}

TEST_F(ArcFileTest, IndexNarrowsTheSearch)
{
    struct Case {
        const char* what;
        std::vector<RawEntry> entries;
        std::vector<std::pair<uint32_t, int32_t>> index;
        int level;
        const char* name;
        const char* expected;
    };
    // The index gives a place to start and no place to stop. In the first case the key of "abc"
    // points at entry 2, so the search skips the "abc1" at entry 0 and returns "second"; with no
    // index it starts at 0 and returns "first". In the fifth, the search for "abc2" starts at 0
    // and goes on past entry 1, where the next key begins, to find entry 2.
    const Case cases[] = {
        {"duplicate: the first at or behind the start entry",
         {{"abc1", "first"}, {"abd", "x"}, {"abc1", "second"}}, {{Key("abc"), 2}}, 2, "abc1", "second"},
        {"duplicate without index: the first of all",
         {{"abc1", "first"}, {"abd", "x"}, {"abc1", "second"}}, {}, 2, "abc1", "first"},
        {"level other than 2: no index",
         {{"abc1", "first"}, {"abc1", "second"}}, {{Key("abc"), 1}}, 1, "abc1", "first"},
        {"entries before the start entry are not searched",
         {{"abc1", "only"}, {"zz", "z"}}, {{Key("abc"), 1}}, 2, "abc1", "<none>"},
        {"search runs past the next key's start",
         {{"abc", "a"}, {"abz", "b"}, {"abc2", "late"}}, {{Key("abc"), 0}, {Key("abz"), 1}}, 2, "abc2", "late"},
        {"key not in the index: from entry 0",
         {{"xyz", "found"}, {"abc", "a"}}, {{Key("abc"), 1}}, 2, "xyz", "found"},
        {"two-character name: key padded with zero",
         {{"ab", "first"}, {"ab", "second"}}, {{'a' | 'b' << 8, 1}}, 2, "ab", "second"},
        {"one-character name",
         {{"q", "first"}, {"q", "second"}}, {{'q', 1}}, 2, "q", "second"},
        {"start entry beyond the table", {{"abc", "a"}}, {{Key("abc"), 5}}, 2, "abc", "<none>"},
        {"negative start entry: from entry 0", {{"abc", "a"}}, {{Key("abc"), -3}}, 2, "abc", "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CArcFile arc;
        // The temporary reader is gone at the end of each round, before the next case replaces the
        // file.
        ASSERT_TRUE(arc.Open(Make(RawArchive(c.entries, c.index, c.level)).c_str())) << arc.Error();
        EXPECT_EQ(Member(arc, c.name), c.expected);
    }

    // level 2 with an index count of 0 has no index at all
    CArcFile arc;
    std::string raw = RawArchive({{"abc1", "first"}, {"abc1", "second"}}, {});
    ASSERT_TRUE(arc.Open(Make(raw).c_str()));
    EXPECT_TRUE(arc.Index().empty());
    EXPECT_EQ(Member(arc, "abc1"), "first");
}

TEST_F(ArcFileTest, EmptyTables)
{
    for (int32_t count : {0, -5}) {
        CArcFile arc;
        // With no entries and no index pairs the archive is just its 16-byte header.
        std::string raw = RawArchive({}, {}, 2, count);
        ASSERT_TRUE(arc.Open(Make(raw).c_str())) << count;
        EXPECT_TRUE(arc.Entries().empty());
        EXPECT_EQ(Member(arc, "anything"), "<none>");
    }
}

TEST_F(ArcFileTest, BadArchivesFailClearly)
{
    std::string good = RawArchive({{"abc", "0123456789"}, {"def", "xyz"}}, {{Key("abc"), 0}});
    std::string badMagic = good;
    // The newline is part of the four magic bytes, so changing it alone must be enough for a
    // refusal.
    badMagic[3] = '\r';
    // This many entries of 24 bytes would need about 51 billion bytes, a product that does not fit
    // in 32 bits, while one entry is stored.
    std::string hugeCount = RawArchive({{"abc", "x"}}, {}, 0, 0x7FFFFFFF);
    std::string shortIndex = RawArchive({}, {}, 2, 0);
    // Byte 14 is the low half of the index count; four pairs would take 32 bytes behind a file of
    // 16.
    shortIndex[14] = 4;   // four index entries announced, none stored
    struct {
        const char* what;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"empty file", "", "header"},
        {"short header", "MAI\n\0\0", "header"},
        {"wrong magic", badMagic, "magic"},
        {"entry table past the end", hugeCount, "entry table"},
        {"index past the end", shortIndex, "index table"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        CArcFile arc;
        EXPECT_FALSE(arc.Open(Make(c.bytes).c_str()));
        // The message has to name the part that failed, not just report a failure.
        EXPECT_NE(arc.Error().find(c.reason), std::string::npos) << arc.Error();
        // a failed reader stays marked open with no entries until it is closed
        EXPECT_TRUE(arc.IsOpen());
        EXPECT_EQ(Member(arc, "abc"), "<none>");
        // Even a good archive is refused while the reader is still marked open; closing it first
        // is what makes the second attempt work.
        EXPECT_FALSE(arc.Open(Make(good).c_str()));
        arc.Close();
        EXPECT_FALSE(arc.IsOpen());
        ASSERT_TRUE(arc.Open(Make(good).c_str()));
        EXPECT_EQ(Member(arc, "abc"), "0123456789");
    }

    CArcFile missing;
    EXPECT_FALSE(missing.Open(dir.File("missing.arc").c_str()));
    EXPECT_NE(missing.Error().find("no such file"), std::string::npos);
    CArcFile directory;
    EXPECT_FALSE(directory.Open(dir.Path().c_str()));
}

// One damaged entry costs only itself: it reads as absent, every intact member is served, and
// the reader says what it set aside.
TEST_F(ArcFileTest, DamagedEntriesAreAbsentAndTheRestServed)
{
    std::string raw = RawArchive({{"abc", "0123456789"},
                                  {"0123456789abcdef", "x"},   // no terminating zero
                                  {"far", "yz"},
                                  {"wrap", "w"},
                                  {"def", "xyz"}},
                                 {{Key("abc"), 0}, {Key("def"), 0}});
    // "far" claims more bytes than the file holds; "wrap" starts at offset 0xFFFFFFFF
    std::memset(&raw[16 + 24 * 2 + 20], 0x40, 1);
    // Bytes 16 to 19 of an entry are its offset. Added to the size of 1 in 32 bits, 0xFFFFFFFF
    // wraps to 0 and would seem to lie inside the file, so the end must be worked out in a wider
    // type.
    std::memset(&raw[16 + 24 * 3 + 16], 0xFF, 4);
    CArcFile arc;
    ASSERT_TRUE(arc.Open(Make(raw).c_str())) << arc.Error();
    // Damage to single entries is reported apart from errors: opening succeeds and the error text
    // stays empty.
    EXPECT_EQ(arc.Error(), "");
    EXPECT_EQ(Member(arc, "abc"), "0123456789");
    EXPECT_EQ(Member(arc, "def"), "xyz");
    // The first name is the unterminated one cut to 15 characters; it must not be served under
    // that shortened form either.
    for (const char* gone : {"0123456789abcde", "far", "wrap", ""})
        EXPECT_EQ(Member(arc, gone), "<none>") << gone;
    for (const char* reason : {"3 damaged entries", "terminating zero", "\"far\"", "past the end"})
        EXPECT_NE(arc.Damage().find(reason), std::string::npos) << arc.Damage();
    for (const CArcFile::Entry& e : arc.Entries())
        EXPECT_NE(std::memchr(e.name, 0, sizeof e.name), nullptr);   // every name is safe to print

    CArcFile whole;
    ASSERT_TRUE(whole.Open(Make(RawArchive({{"abc", "1"}}, {})).c_str()));
    EXPECT_EQ(whole.Damage(), "");
}

TEST_F(ArcFileTest, TruncationsRefuseTheTablesAndDropTheCutMembers)
{
    CArcWriter w;
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(w.Add("m" + std::to_string(i), std::string(size_t(10 + i), char('a' + i))));
    std::string whole = w.Build();
    CArcFile full;
    ASSERT_TRUE(full.Open(Make(whole, "t.arc").c_str()));
    // The data begins right behind the tables, so the first entry's offset marks where they end. A
    // file cut exactly there still opens, with every member absent.
    const size_t tablesEnd = full.Entries()[0].offset;
    for (size_t len = 0; len < whole.size(); ++len) {
        SCOPED_TRACE(len);
        CArcFile arc;
        std::string path = Make(whole.substr(0, len), "t.arc");
        if (len < tablesEnd) {
            // tables that cannot be read whole cannot be trusted at all
            EXPECT_FALSE(arc.Open(path.c_str()));
            EXPECT_FALSE(arc.Error().empty());
            continue;
        }
        ASSERT_TRUE(arc.Open(path.c_str())) << arc.Error();
        for (const CArcFile::Entry& e : full.Entries()) {
            // A member that ends exactly at the cut is still whole.
            const bool intact = e.offset + e.size <= len;
            // The cut file has replaced the complete one under the same name, so the first reader
            // is asked only for members that end within the cut, whose bytes are the same in both.
            EXPECT_EQ(Member(arc, e.name), intact ? Member(full, e.name) : "<none>") << e.name;
        }
    }
}

TEST_F(ArcFileTest, ManyStreamsReadIndependently)
{
    CArcWriter w;
    const int kMembers = 40;
    for (int i = 0; i < kMembers; ++i) {
        std::string data;
        // Each byte depends on both the member and the position, so a stream that reads from
        // another's place gives a wrong value.
        for (int j = 0; j < 1000; ++j)
            data += char((i * 7 + j) & 0xFF);
        ASSERT_TRUE(w.Add("bgm" + std::to_string(i), data));
    }
    ASSERT_TRUE(w.Write(dir.File("s.arc")));
    CArcFile arc;
    ASSERT_TRUE(arc.Open(dir.File("s.arc").c_str()));

    // two streams per member, all open at once, read in interleaved small steps
    std::vector<std::unique_ptr<CArcStream>> streams;
    // Streams 2n and 2n + 1 both open member n.
    for (int i = 0; i < kMembers * 2; ++i) {
        streams.emplace_back(arc.OpenMember(("bgm" + std::to_string(i / 2)).c_str()));
        ASSERT_TRUE(streams.back()) << i;
    }
    std::vector<std::string> got(streams.size());
    for (int step = 0; step < 10; ++step) {
        for (size_t k = 0; k < streams.size(); ++k) {
            char buf[100];
            // After ten steps the odd streams have read all 1000 bytes and the even ones 500. If
            // the two shared one file position, each would get bytes meant for the other.
            size_t n = (k % 2) ? 100 : 50;   // the two streams of a member move at different speeds
            if (got[k].size() < 1000) {
                ASSERT_TRUE(streams[k]->ReadExact(buf, n));
                got[k].append(buf, n);
            }
        }
    }
    for (size_t k = 0; k < streams.size(); ++k) {
        int i = int(k / 2);
        for (size_t j = 0; j < got[k].size(); ++j)
            ASSERT_EQ(uint8_t(got[k][j]), uint8_t((i * 7 + int(j)) & 0xFF)) << k << " " << j;
    }
    // a stream outlives its reader
    arc.Close();
    char c;
    // Goes back to the member's first byte, counted from the member and not from the file. For
    // member 0 that byte is 0 * 7 + 0 = 0.
    streams[0]->SeekMember(0);
    ASSERT_TRUE(streams[0]->ReadExact(&c, 1));
    EXPECT_EQ(c, 0);
    EXPECT_EQ(arc.OpenMember("bgm0"), nullptr);
}

TEST_F(ArcFileTest, StreamSemantics)
{
    CArcWriter w;
    ASSERT_TRUE(w.Add("one", "11111"));
    ASSERT_TRUE(w.Add("two", "22"));
    ASSERT_TRUE(w.Write(dir.File("x.arc")));
    CArcFile arc;
    ASSERT_TRUE(arc.Open(dir.File("x.arc").c_str()));
    std::unique_ptr<CArcStream> s(arc.OpenMember("one"));
    ASSERT_TRUE(s);
    int64_t start = s->Tell();
    EXPECT_EQ(start, int64_t(s->Start()));
    // reading does not stop at the member's end: the next member's bytes follow
    char buf[16] = {};
    // Five bytes of the first member and the two of the second, which is also the end of the file.
    // Callers have to limit their reads by the member's size themselves.
    EXPECT_EQ(s->Read(buf, 7), 7u);
    EXPECT_EQ(std::string(buf, 7), "1111122");
    // and past the file's end a read comes back short
    EXPECT_EQ(s->Read(buf, 16), 0u);
    EXPECT_TRUE(s->Seek(start + 2, SEEK_SET));
    EXPECT_TRUE(s->Seek(1, SEEK_CUR));
    EXPECT_EQ(s->Tell(), start + 3);
    // A position before the file and an unknown origin are both refused.
    EXPECT_FALSE(s->Seek(-1, SEEK_SET));
    EXPECT_FALSE(s->Seek(0, 7));
    // The end meant here is the file's: two bytes remain. Counted from the member's end, four
    // would have been left to read.
    EXPECT_TRUE(s->Seek(-2, SEEK_END));
    EXPECT_EQ(s->Read(buf, 16), 2u);
    // A closed stream can still be asked: reads give 0 bytes, seeks fail and the position is -1.
    s->Close();
    EXPECT_EQ(s->Read(buf, 1), 0u);
    EXPECT_FALSE(s->Seek(0, SEEK_SET));
    EXPECT_EQ(s->Tell(), -1);
    arc.CloseMember(nullptr);

    // A plain file opens as a stream that covers all of it, from 0 to the file's size. A missing
    // file or a directory gives null.
    std::unique_ptr<CArcStream> plain(CArcStream::OpenFile(dir.File("x.arc").c_str()));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->Start(), 0u);
    EXPECT_EQ(plain->Size(), uint32_t(std::filesystem::file_size(dir.File("x.arc"))));
    EXPECT_EQ(CArcStream::OpenFile(dir.File("nope").c_str()), nullptr);
    EXPECT_EQ(CArcStream::OpenFile(dir.Path().c_str()), nullptr);
}

TEST_F(ArcFileTest, FileNamesResolveIgnoringCase)
{
    CHeadlessScope scope(dir);
    CArcWriter w;
    ASSERT_TRUE(w.Add("se000", "ping"));
    // The name on disk is in capitals and the reader asks in small letters, so on a file system
    // that tells them apart the open depends on the name being resolved.
    ASSERT_TRUE(w.Write(dir.File("SE.ARC")));
    CArcFile arc;
    ASSERT_TRUE(arc.Open(dir.File("se.arc").c_str())) << arc.Error();
    EXPECT_EQ(Member(arc, "se000"), "ping");
}

TEST_F(ArcFileTest, GraphicArchive)
{
    CHeadlessScope scope(dir);
    CConfig cfg;
    cfg.SetDataPath(dir.Path().c_str());
    // The global functions find the archive through this pointer, so it must be set before the
    // first open.
    g_config = &cfg;

    OpenArchives();   // no graphic.arc yet: the reader stays absent
    EXPECT_EQ(GraphicArchive(), nullptr);
    EXPECT_EQ(OpenGraphicFile("sg004"), nullptr);
    CloseGraphicFile(nullptr);

    CArcWriter w;
    ASSERT_TRUE(w.Add("sg004", "cursor"));
    ASSERT_TRUE(w.Write(dir.File("graphic.arc")));
    OpenArchives();
    CArcFile* first = GraphicArchive();
    ASSERT_NE(first, nullptr);
    OpenArchives();   // already open: skipped
    // The same pointer shows that the second call kept the reader, which matters to anyone who has
    // already fetched it.
    EXPECT_EQ(GraphicArchive(), first);

    CArcStream* s = OpenGraphicFile("sg004");
    ASSERT_NE(s, nullptr);
    char buf[6];
    ASSERT_TRUE(s->ReadExact(buf, 6));
    EXPECT_EQ(std::string(buf, 6), "cursor");
    EXPECT_EQ(OpenGraphicFile(nullptr), nullptr);
    EXPECT_EQ(OpenGraphicFile("sg005"), nullptr);
    CloseGraphicFile(s);

    // This stream is held open across the closing of the archive; it stays the caller's to give
    // back.
    CArcStream* late = OpenGraphicFile("sg004");
    CloseArchives();
    EXPECT_EQ(GraphicArchive(), nullptr);
    EXPECT_EQ(OpenGraphicFile("sg004"), nullptr);
    CloseGraphicFile(late);   // still freed (the sanitizer build checks for the leak)

    WriteFileBytes(dir.File("graphic.arc"), "not an archive");
    OpenArchives();
    // A file that fails to open leaves no reader here, unlike the reader class itself, which stays
    // marked open after a failure.
    EXPECT_EQ(GraphicArchive(), nullptr);
    // The configuration is a local object, so the global pointer is cleared before it goes out of
    // scope.
    g_config = nullptr;
}

}  // namespace
