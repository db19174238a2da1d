/*
 * Drives the save code against real files in a temporary directory, then reads the raw bytes back
 * to check them. The fixture points g_config at its own settings before a test makes a CSaveData,
 * and a second CSaveData made later stands for the program starting again. Damage is done by
 * editing or cutting the files between the two. Failures and kills in the middle of a write come
 * from a hook that is asked at each step of a save, so a test first records the steps of a good
 * save and then breaks them one at a time.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "config/Config.h"
#include "platform/Files.h"
#include "save/SaveData.h"
#include "tests/support/TestSupport.h"

namespace {
// A headless platform with a settings record whose data and save directories are in `dir`.
struct SaveFixture : ::testing::Test {
    CTempDir dir;
    // Built from dir, so dir must be declared first; members are destroyed in reverse, which also
    // keeps the directory in place until the platform is gone.
    CHeadlessScope scope{dir};
    CConfig config;
    void SetUp() override
    {
        g_config = &config;
        config.SetDataPath((dir.Path() + "game").c_str());
        config.SetSavePath((dir.Path() + "save").c_str());
        CPlatform::Get().Files().MakeDirs(dir.Path() + "save");
    }
    void TearDown() override
    {
        // The hook is global: one left behind by a failed assertion would break the saves of the
        // next test.
        SetSaveFaultHook(nullptr);
        scope.Platform().SetTraceFile("");
        // g_config points into this fixture, which is destroyed after the test, so the pointer
        // must not outlive it.
        g_config = nullptr;
    }
    std::string Save(const char* name) { return dir.Path() + "save/" + name; }
    // Trace lines from here on land in a file the test reads back.
    void CaptureTraces() { scope.Platform().SetTraceFile(dir.File("trace.txt")); }
    std::string Traces() { return ReadFileBytes(dir.File("trace.txt")); }
};

// Builds the bytes of a read-mark table. atSize is the length of the "at" file the table claims to
// belong to, stored inside the table itself.
std::vector<uint8_t> AtTable(const std::vector<std::pair<std::string, std::vector<int>>>& blocks, int32_t atSize)
{
    CReadMarks m;
    m.atSize = atSize;
    for (const auto& [name, positions] : blocks) {
        CReadMarkBlock b;
        std::strncpy(b.name, name.c_str(), sizeof b.name - 1);
        for (int p : positions)
            b.Add(p, 0);
        m.blocks.push_back(b);
    }
    return CSaveData::SerializeReadMarks(m);
}
}  // namespace

TEST_F(SaveFixture, NewRecordHasDefaultsAndChecksumEqualsSeed)
{
    CSaveData data;
    EXPECT_EQ(data.record.checksum, data.record.seed);
    EXPECT_EQ(data.record.reserved1, 5u);
    EXPECT_EQ(std::strlen(data.FamilyName()), 4u);   // two double-byte characters
    EXPECT_EQ(std::strlen(data.GivenName()), 4u);
    EXPECT_EQ(data.ReadMarks(), nullptr);   // no "at": every block counts as read
}

TEST_F(SaveFixture, FlagsNamesAndRecordSurviveARestart)
{
    {
        CSaveData data;
        data.SetPictureSeen(3);
        data.SetSceneUnlocked(11);
        // The result counts the terminator: 12 characters give 13, which is the most the field
        // takes. One more character is refused with 0.
        EXPECT_EQ(data.SetFamilyName("abcdefghijkl"), 13);
        EXPECT_EQ(data.SetGivenName("abcdefghijklm"), 0);   // 13 bytes: refused
        // Sets the highest and the lowest bit, so a value cut short or changed at either end would
        // show.
        data.SetFlagBits(0x80000001u);
    }
    std::string bytes = ReadFileBytes(Save("data00.sav"));
    ASSERT_EQ(bytes.size(), 120u);
    // Picture flags start at byte 26, so picture 3 is at 26 + 3 = 29.
    EXPECT_EQ(bytes[29], 4);   // picture 3 stores k + 1
    CSaveData again;
    EXPECT_EQ(again.IsPictureSeen(3), 1);
    EXPECT_EQ(again.IsPictureSeen(2), 0);
    // An index out of range answers -1, which a caller can tell from 0 for a picture not seen.
    EXPECT_EQ(again.IsPictureSeen(58), -1);
    EXPECT_EQ(again.IsSceneUnlocked(11), 1);
    EXPECT_EQ(again.IsSceneUnlocked(12), 0);
    EXPECT_STREQ(again.FamilyName(), "abcdefghijkl");
    EXPECT_EQ(again.FlagBits(), 0x80000001u);
}

TEST_F(SaveFixture, DamagedRecordStartsANewOne)
{
    {
        CSaveData data;
        data.SetPictureSeen(0);
    }
    std::string bytes = ReadFileBytes(Save("data00.sav"));
    bytes[26] = 9;   // flag changed without its checksum
    WriteFileBytes(Save("data00.sav"), bytes);
    CSaveData again;
    // One bad flag costs the whole record: the loader does not keep the parts that still look
    // right.
    EXPECT_EQ(again.IsPictureSeen(0), 0);   // the record is new: all flags 0
    EXPECT_EQ(again.record.checksum, again.record.seed);
    EXPECT_EQ(again.record.pictureFlags[0], 0);
}

TEST_F(SaveFixture, ReadMarksComeFromAtOnlyWhenItsSizeMatches)
{
    // The table has to contain its own length, so it is built twice: once with 0 to learn the
    // size, then again with that size. This works because the size field takes the same room
    // whatever its value.
    std::vector<uint8_t> table = AtTable({{"main", {10, 40}}, {"side", {}}}, 0);
    int32_t size = static_cast<int32_t>(table.size());
    table = AtTable({{"main", {10, 40}}, {"side", {}}}, size);
    WriteFileBytes(dir.Path() + "game/at", std::string(table.begin(), table.end()));
    {
        CSaveData data;
        ASSERT_NE(data.ReadMarks(), nullptr);
        ASSERT_EQ(data.ReadMarks()->blocks.size(), 2u);
        // ReadMarks() gives access to the live marks, so this change is what gets saved, with no
        // setter call.
        data.ReadMarks()->blocks[0].Read(1) = 1;
    }
    // the marks now travel with data00.sav
    CSaveData again;
    ASSERT_NE(again.ReadMarks(), nullptr);
    EXPECT_EQ(again.ReadMarks()->blocks[0].Read(1), 1);
    EXPECT_EQ(again.ReadMarks()->blocks[0].Position(1), 40);

    // a table built for another "at" is dropped
    std::vector<uint8_t> other = AtTable({{"main", {10}}}, size + 1);
    // This table claims size + 1 bytes, while the file is in fact shorter than size, as it has one
    // block and one position.
    WriteFileBytes(dir.Path() + "game/at", std::string(other.begin(), other.end()));
    // Without this the marks could come from the saved record, and the stale "at" would not be put
    // to the test.
    std::remove(Save("data00.sav").c_str());
    CSaveData stale;
    EXPECT_EQ(stale.ReadMarks(), nullptr);
}

// Works on memory alone, so it needs no fixture.
TEST(ReadMarks, TruncatedOrHostileTablesAreRefused)
{
    std::vector<uint8_t> good = AtTable({{"main", {1, 2, 3}}}, 0);
    CReadMarks out;
    EXPECT_TRUE(CSaveData::ParseReadMarks(good.data(), good.size(), out));
    // Each cut passes the same bytes with a smaller size, so the refusal has to come from the size
    // given, whether the cut falls in the count, a name or the positions.
    for (size_t cut = 0; cut < good.size(); ++cut)
        EXPECT_FALSE(CSaveData::ParseReadMarks(good.data(), cut, out)) << cut;
    std::vector<uint8_t> hostile = good;
    // Read as little-endian the four bytes make 0x7FFFFFFF, still positive as a signed number, so
    // a check for negative counts alone would let it through.
    hostile[0] = 0xFF;   // block count far beyond the data
    hostile[1] = 0xFF;
    hostile[2] = 0xFF;
    hostile[3] = 0x7F;
    EXPECT_FALSE(CSaveData::ParseReadMarks(hostile.data(), hostile.size(), out));
}

TEST_F(SaveFixture, SlotsRoundTripAndSetLastSlot)
{
    CSaveData data;
    std::vector<uint8_t> state(556, 7), script{1, 2, 3, 4, 5};
    struct Case {
        int slot;
        int lastSlotAfter;
    } cases[] = {{4, 5}, {30, 5}, {0, 1}};
    // Slots are numbered from 0 but LastSlot() from 1: slot 4 gives 5 and slot 0 gives 1. Slot 30
    // is stored like the others but leaves the last slot at 5.
    for (const Case& c : cases) {
        ASSERT_TRUE(data.WriteSlot(c.slot, state, script));
        EXPECT_EQ(data.LastSlot(), c.lastSlotAfter) << c.slot;
    }
    std::vector<uint8_t> st, sc;
    ASSERT_TRUE(data.ReadSlot(4, st, sc));
    EXPECT_EQ(st, state);
    EXPECT_EQ(sc, script);
    EXPECT_FALSE(data.ReadSlot(5, st, sc));
    int inUse[kSlotCount];
    data.SlotsInUse(inUse);
    EXPECT_EQ(inUse[0] + inUse[4] + inUse[30], 3);
    EXPECT_EQ(inUse[5], 0);

    // byte 16 cleared: empty for the list, still loadable
    std::string bytes = ReadFileBytes(Save("data05.sav"));
    // Slot 4 is in data05.sav, because data00.sav is the system record and slot files count from
    // 1. Byte 16 is the last of the 17-byte header.
    bytes[16] = 0;
    WriteFileBytes(Save("data05.sav"), bytes);
    data.SlotsInUse(inUse);
    EXPECT_EQ(inUse[4], 0);
    EXPECT_TRUE(data.ReadSlot(4, st, sc));
}

TEST_F(SaveFixture, DamagedSlotFilesFailToLoad)
{
    CSaveData data;
    std::vector<uint8_t> state(556, 1), script(40, 2);
    ASSERT_TRUE(data.WriteSlot(2, state, script));
    std::string good = ReadFileBytes(Save("data03.sav"));
    std::vector<uint8_t> st, sc;
    // The whole file is 17 + 556 + 40 = 613 bytes. The cuts leave an empty file, part of the
    // header, the header alone, part of the state, and all but the last byte of the script record.
    for (size_t cut : {size_t(0), size_t(10), size_t(17), size_t(500), good.size() - 1}) {
        WriteFileBytes(Save("data03.sav"), good.substr(0, cut));
        EXPECT_FALSE(data.ReadSlot(2, st, sc)) << cut;
    }
    std::string bad = good;
    bad[12] = '\x7F';   // script size far past the file
    WriteFileBytes(Save("data03.sav"), bad);
    EXPECT_FALSE(data.ReadSlot(2, st, sc));
}

// A path through a regular file fails even for root, which a read-only directory would not. The
// path changes after data was made, so WriteSlot has to take it from the settings at each call.
TEST_F(SaveFixture, AFailedSaveLeavesTheOldSlotAndLastSlot)
{
    CSaveData data;
    std::vector<uint8_t> state(556, 3), script{9};
    ASSERT_TRUE(data.WriteSlot(1, state, script));
    std::string before = ReadFileBytes(Save("data02.sav"));
    // the save directory's path now runs through a file: nothing can be created there
    config.SetSavePath((dir.Path() + "save/data02.sav").c_str());
    std::vector<uint8_t> other(556, 4);
    CaptureTraces();
    EXPECT_FALSE(data.WriteSlot(7, other, script));
    EXPECT_EQ(data.LastSlot(), 2);
    EXPECT_EQ(ReadFileBytes(Save("data02.sav")), before);
    // the player sees nothing; the trace names the file and the error
    EXPECT_NE(Traces().find("CSaveData::WriteSlot -> " + Save("data02.sav/data08.sav") + ": Not a directory\n"),
              std::string::npos)
        << Traces();
}

namespace {
// A slot large enough to take several 2048-byte pieces.
std::vector<uint8_t> ScriptRecord(uint8_t fill) { return std::vector<uint8_t>(5000, fill); }

// The steps one successful slot save runs, in order.
std::vector<SaveFileStep> StepsOfOneSave(CSaveData& data)
{
    std::vector<SaveFileStep> steps;
    // Answering 0 lets the step run. The lambda holds a reference to the local vector, so the hook
    // has to be removed before this function returns.
    SetSaveFaultHook([&](SaveFileStep s) {
        steps.push_back(s);
        return 0;
    });
    EXPECT_TRUE(data.WriteSlot(6, std::vector<uint8_t>(556, 0), ScriptRecord(0)));
    SetSaveFaultHook(nullptr);
    return steps;
}

// A hook that answers `result` at call number `at` (0-based) and lets every other call run.
SaveFaultHook FailAt(size_t at, int result)
{
    // The count is shared, so copies of the returned hook go on counting together. It starts at
    // the first call, so each save to be broken needs a new FailAt.
    auto calls = std::make_shared<size_t>(0);
    return [=](SaveFileStep) { return (*calls)++ == at ? result : 0; };
}
}  // namespace

TEST_F(SaveFixture, EveryStepOfASaveIsSyncedAndRunsInOrder)
{
    CSaveData data;
    std::vector<SaveFileStep> steps = StepsOfOneSave(data);
    using S = SaveFileStep;
    // header + state + script record = 5573 bytes: three pieces
    std::vector<SaveFileStep> expected{S::kOpen, S::kWrite, S::kWrite, S::kWrite, S::kFlush,
                                       S::kSync, S::kClose, S::kRename, S::kSyncDir};
    // The 5573 bytes are 17 + 556 + 5000, written as 2048, 2048 and 1477. The order matters:
    // syncing before the rename keeps the slot's name from ever pointing at data not yet on disk,
    // and syncing the directory afterwards makes the rename itself last.
    EXPECT_EQ(steps, expected);
    EXPECT_EQ(access(Save("data07.sav.tmp").c_str(), F_OK), -1);
}

// The steps come from a recorded save, so a step added later is covered too. The saves broken here
// have the same sizes as the recorded one, which is why call i is the same step in both.
TEST_F(SaveFixture, ASaveFailingAtAnyStepLeavesTheOldFileAndTracesIt)
{
    CSaveData data;
    std::vector<SaveFileStep> steps = StepsOfOneSave(data);
    ASSERT_TRUE(data.WriteSlot(2, std::vector<uint8_t>(556, 1), ScriptRecord(1)));
    const std::string oldFile = ReadFileBytes(Save("data03.sav"));
    CaptureTraces();
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(std::string("step ") + std::to_string(i) + " " + SaveFileStepName(steps[i]));
        data.SetLastSlot(3);
        SetSaveFaultHook(FailAt(i, EIO));
        bool saved = data.WriteSlot(2, std::vector<uint8_t>(556, 2), ScriptRecord(2));
        SetSaveFaultHook(nullptr);
        std::string now = ReadFileBytes(Save("data03.sav"));
        // A save that fails but lives on removes its own temporary file, unlike a killed one.
        EXPECT_EQ(access(Save("data03.sav.tmp").c_str(), F_OK), -1);
        EXPECT_NE(Traces().find("CSaveData::WriteSlot -> "), std::string::npos);
        if (steps[i] == SaveFileStep::kSyncDir) {
            // the new file is already in place: the save stands, the trace tells of the sync
            EXPECT_TRUE(saved);
            EXPECT_NE(now, oldFile);
            // Puts the old content back so that a step after this one would still be compared with
            // oldFile.
            WriteFileBytes(Save("data03.sav"), oldFile);
            continue;
        }
        EXPECT_FALSE(saved);
        EXPECT_EQ(now, oldFile);
        EXPECT_EQ(data.LastSlot(), 3);
        EXPECT_NE(Traces().find("CSaveData::WriteSlot -> " + Save("data03.sav") + ": " + std::strerror(EIO) + "\n"),
                  std::string::npos)
            << Traces();
    }
}

TEST_F(SaveFixture, AKilledSaveLeavesTheOldFileOrTheNewOneNeverAMix)
{
    CSaveData data;
    std::vector<SaveFileStep> steps = StepsOfOneSave(data);
    std::vector<uint8_t> oldState(556, 1), newState(556, 2);
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(std::string("killed at step ") + std::to_string(i) + " " + SaveFileStepName(steps[i]));
        SetSaveFaultHook(nullptr);
        ASSERT_TRUE(data.WriteSlot(3, oldState, ScriptRecord(1)));
        const std::string oldFile = ReadFileBytes(Save("data04.sav"));
        // Slot 9 only supplies the bytes of a complete new file to compare with. This relies on a
        // slot file not containing its own slot number.
        ASSERT_TRUE(data.WriteSlot(9, newState, ScriptRecord(2)));
        const std::string newFile = ReadFileBytes(Save("data10.sav"));
        // kSaveFileCrash stands for the process dying at that step rather than for an error it can
        // handle, so a leftover temporary file is accepted until the next save.
        SetSaveFaultHook(FailAt(i, kSaveFileCrash));
        data.WriteSlot(3, newState, ScriptRecord(2));
        SetSaveFaultHook(nullptr);
        std::string now = ReadFileBytes(Save("data04.sav"));
        // The hook is asked before its step runs, so a kill at kRename still finds the old file;
        // only kSyncDir comes after the rename.
        bool renamed = steps[i] == SaveFileStep::kSyncDir;
        EXPECT_EQ(now, renamed ? newFile : oldFile);
        // the program starting again loads whole records, whatever the killed save left behind
        CSaveData restarted;
        std::vector<uint8_t> st, sc;
        ASSERT_TRUE(restarted.ReadSlot(3, st, sc));
        EXPECT_EQ(st, renamed ? newState : oldState);
        // and its next save replaces any temporary file left over
        ASSERT_TRUE(restarted.WriteSlot(3, newState, ScriptRecord(2)));
        EXPECT_EQ(ReadFileBytes(Save("data04.sav")), newFile);
        EXPECT_EQ(access(Save("data04.sav.tmp").c_str(), F_OK), -1);
    }
}

TEST_F(SaveFixture, AFullDiskKeepsTheOldSaveAndTheSystemRecord)
{
    CSaveData data;
    data.SetPictureSeen(5);
    // Puts the record on disk while data is still alive, so there are old bytes to compare with.
    ASSERT_TRUE(data.WriteSystem());
    ASSERT_TRUE(data.WriteSlot(0, std::vector<uint8_t>(556, 1), ScriptRecord(1)));
    const std::string oldSlot = ReadFileBytes(Save("data01.sav"));
    const std::string oldSystem = ReadFileBytes(Save("data00.sav"));
    CaptureTraces();
    // the disk fills up after the first piece of each file
    auto writes = std::make_shared<int>(0);
    // The count goes up only on kWrite: the slot's first piece makes it 1 and passes, the second
    // makes it 2 and gets ENOSPC.
    SetSaveFaultHook([=](SaveFileStep s) { return s == SaveFileStep::kWrite && ++*writes > 1 ? ENOSPC : 0; });
    EXPECT_FALSE(data.WriteSlot(0, std::vector<uint8_t>(556, 2), ScriptRecord(2)));
    *writes = 1;   // the system file is one piece: it fails at once
    data.SetPictureSeen(6);
    data.SetGivenName(std::string(12, 'x').c_str());
    EXPECT_FALSE(data.WriteSystem());
    SetSaveFaultHook(nullptr);
    EXPECT_EQ(ReadFileBytes(Save("data01.sav")), oldSlot);
    // Picture 6 and the new name are now in memory only; the file still holds the record from
    // before.
    EXPECT_EQ(ReadFileBytes(Save("data00.sav")), oldSystem);
    EXPECT_EQ(data.LastSlot(), 1);
    const std::string full = std::string(": ") + std::strerror(ENOSPC) + "\n";
    EXPECT_NE(Traces().find("CSaveData::WriteSlot -> " + Save("data01.sav") + full), std::string::npos) << Traces();
    EXPECT_NE(Traces().find("CSaveData::WriteSystem -> " + Save("data00.sav") + full), std::string::npos) << Traces();
}
