/*
 * Checks the settings record against real files in a temporary directory: parsing an ini file into
 * it, writing it back, joining folders with file names, and picking the settings file and data
 * folder for a start. Read works on one given file and fills missing keys with fixed values, while
 * Load chooses between the file named in the registry, the default file and fresh defaults, then
 * settles which data folder is played. The tests steer both by writing ini files, setting the
 * registry value and telling the headless platform's file system its program folder, config
 * folder, discs and given data folder. The record remembers the path it was read from, and a later
 * write without a path goes there.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "config/Config.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "tests/support/TestSupport.h"

namespace {

// Googletest builds a new fixture for each test, so each test starts with its own temporary
// directory and platform scope. Loops inside one test share them and must reset what the previous
// round left.
class ConfigTest : public ::testing::Test {
protected:
    ConfigTest() : scope(dir) {}

    CFileSystem& Fs() { return scope.Platform().Files(); }
    std::string Ini() { return dir.File("s.ini"); }
    // A settings file with the given body, read into a fresh record.
    void ReadBody(CConfig& cfg, const std::string& body)
    {
        // A failed ASSERT returns from this helper only; the calling test goes on with its next
        // statement.
        ASSERT_TRUE(WriteFileBytes(Ini(), body));
        ASSERT_EQ(cfg.Read(Ini().c_str()), 1);
    }
    // The file Load falls back to. Tests that write it themselves first create the config folder,
    // while a fresh start leaves that to Load.
    std::string DefaultIni() { return dir.Path() + "config/Tamberin.ini"; }
    void PointRegistryAt(const std::string& file)
    {
        // Load looks at this value before it tries the default file.
        ASSERT_TRUE(CRegistry().SetString("Software\\Brindlecove\\Tamberin", "IniFilePath", file.c_str()));
    }

    // Must stay declared before scope: members are built in declaration order and destroyed in
    // reverse, so the directory exists when the scope is built from it and outlives it.
    CTempDir dir;
    CHeadlessScope scope;
};

TEST_F(ConfigTest, ConstructedRecordIsZero)
{
    CConfig cfg;
    CSettingsBlock zero{};
    // The whole block is compared byte by byte, so a newly added setting that does not start at
    // zero fails here too.
    EXPECT_EQ(std::memcmp(&cfg.Block(), &zero, sizeof zero), 0);
    EXPECT_STREQ(cfg.dataPath, "");
    EXPECT_STREQ(cfg.iniPath, "");
}

// The field is a pointer to a member of the settings block; it can be applied to a CConfig because
// that class derives from the block.
struct ReadCase {
    const char* line;   // one line of the Config section, "" for none
    int CSettingsBlock::*field;
    int expected;
};

// Three parsing rules are covered. The music and effect levels look at the first character alone:
// '0' to '4' count, anything else gives 4, so "-1" gives 4 because of its '-'. The voice level is
// parsed as a number and clamped, so "-3" gives 0 and "2,3,1" gives 2. The on/off keys are off
// only when the value starts with '0'.
TEST_F(ConfigTest, SwitchesReadAsTabled)
{
    const ReadCase cases[] = {
        {"", &CSettingsBlock::bgmLevel, 4},               // missing
        {"BgmSwitch=", &CSettingsBlock::bgmLevel, 4},
        {"BgmSwitch=0", &CSettingsBlock::bgmLevel, 0},
        {"BgmSwitch=3", &CSettingsBlock::bgmLevel, 3},
        {"BgmSwitch=7", &CSettingsBlock::bgmLevel, 4},
        {"BgmSwitch=2x", &CSettingsBlock::bgmLevel, 2},   // first character only
        {"BgmSwitch=-1", &CSettingsBlock::bgmLevel, 4},
        {"SESwitch=1", &CSettingsBlock::seLevel, 1},
        {"SESwitch=x", &CSettingsBlock::seLevel, 4},
        {"", &CSettingsBlock::voiceLevel, 0},
        {"VoiceSwitch=2,3,1", &CSettingsBlock::voiceLevel, 2},
        {"VoiceSwitch=4", &CSettingsBlock::voiceLevel, 4},
        {"VoiceSwitch=9", &CSettingsBlock::voiceLevel, 4},        // clamped into 0-4
        {"VoiceSwitch=-3", &CSettingsBlock::voiceLevel, 0},
        {"VoiceSwitch=99999999999999999999", &CSettingsBlock::voiceLevel, 4},
        {"VoiceSwitch=abc", &CSettingsBlock::voiceLevel, 0},
        {"VoiceSwitch=,3", &CSettingsBlock::voiceLevel, 0},
        {"", &CSettingsBlock::effects, 1},
        {"EffectSwitch=0", &CSettingsBlock::effects, 0},
        {"EffectSwitch=no", &CSettingsBlock::effects, 1},        // only a leading '0' is off
        {"EffectSwitch=01", &CSettingsBlock::effects, 0},
        {"EffectSwitch=", &CSettingsBlock::effects, 1},
        {"FullScreen=0", &CSettingsBlock::fullScreen, 0},
        {"FullScreen=1", &CSettingsBlock::fullScreen, 1},
        {"TextSpeed=0", &CSettingsBlock::textSpeed, 0},
        {"TextSpeed=off", &CSettingsBlock::textSpeed, 1},
        {"MovieSwitch=0", &CSettingsBlock::movie, 0},
        {"", &CSettingsBlock::movie, 1},
        {"BalanceSwitch=0", &CSettingsBlock::balance, 0},
        {"BalanceSwitch=5", &CSettingsBlock::balance, 1},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.line);
        // A new record for each row, so that an expected 0 or 4 cannot be left over from the row
        // before.
        CConfig cfg;
        // An empty line leaves the section header without keys, which is how the "missing" rows
        // test the value given to an absent key.
        ReadBody(cfg, std::string("[Config]\n") + c.line + "\n");
        EXPECT_EQ(cfg.*c.field, c.expected);
    }
}

struct WriteCase {
    int CSettingsBlock::*field;
    int value;
    const char* key;
    const char* written;
};

// Writing corrects values out of range: a level outside 0 to 4 is written as 4, whether it was 9
// or -2, and a nonzero on/off field is written as 1, so effects 5 and movie -1 both become "1".
TEST_F(ConfigTest, SwitchesWriteAsTabled)
{
    const WriteCase cases[] = {
        {&CSettingsBlock::bgmLevel, 0, "BgmSwitch", "0"},  {&CSettingsBlock::bgmLevel, 3, "BgmSwitch", "3"},
        {&CSettingsBlock::bgmLevel, 4, "BgmSwitch", "4"},  {&CSettingsBlock::bgmLevel, 9, "BgmSwitch", "4"},
        {&CSettingsBlock::bgmLevel, -2, "BgmSwitch", "4"}, {&CSettingsBlock::seLevel, 2, "SESwitch", "2"},
        {&CSettingsBlock::seLevel, 7, "SESwitch", "4"},    {&CSettingsBlock::voiceLevel, 2, "VoiceSwitch", "2"},
        {&CSettingsBlock::voiceLevel, 4, "VoiceSwitch", "4"},
        {&CSettingsBlock::effects, 0, "EffectSwitch", "0"}, {&CSettingsBlock::effects, 5, "EffectSwitch", "1"},
        {&CSettingsBlock::fullScreen, 1, "FullScreen", "1"}, {&CSettingsBlock::textSpeed, 0, "TextSpeed", "0"},
        {&CSettingsBlock::movie, -1, "MovieSwitch", "1"},  {&CSettingsBlock::balance, 0, "BalanceSwitch", "0"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.key);
        // Writing keeps what a file already holds, so the old one goes first and the key found
        // below must come from this row.
        std::filesystem::remove(Ini());
        CConfig cfg;
        cfg.*c.field = c.value;
        ASSERT_EQ(cfg.WriteConfig(Ini().c_str()), 1);
        EXPECT_STREQ(cfg.iniPath, Ini().c_str());   // the given path becomes the one in use
        // The fallback "?" matches no expected value, so a key that was not written cannot pass.
        EXPECT_EQ(CIniFile::GetString(Ini().c_str(), "Config", c.key, "?"), c.written);
    }
}

// Only the first number of the list is held in the record, so saving replaces "2,3,1" with "2".
// Keys the program does not know survive the rewrite.
TEST_F(ConfigTest, VoiceSwitchListReadsAndWritesBackAsOneValue)
{
    CConfig cfg;
    ReadBody(cfg, "[Config]\nVoiceSwitch=2,3,1\nOther=kept\n");
    // Null means the path remembered from the read just before.
    ASSERT_EQ(cfg.WriteConfig(nullptr), 1);
    EXPECT_EQ(CIniFile::GetString(Ini().c_str(), "Config", "VoiceSwitch", ""), "2");
    EXPECT_EQ(CIniFile::GetString(Ini().c_str(), "Config", "Other", ""), "kept");
}

TEST_F(ConfigTest, WriteConfigWritesKeysInOrderAndNeedsAPath)
{
    CConfig cfg;
    // No path was given and none is remembered from a read, so both writers refuse with 0.
    EXPECT_EQ(cfg.WriteConfig(nullptr), 0);
    EXPECT_EQ(cfg.WritePaths(nullptr), 0);
    cfg.bgmLevel = 1;
    cfg.seLevel = 2;
    cfg.voiceLevel = 3;
    cfg.effects = 1;
    ASSERT_EQ(cfg.WriteConfig(Ini().c_str()), 1);
    // The fields not set above are written as 0 because the record starts out zeroed.
    EXPECT_EQ(ReadFileBytes(Ini()),
              "[Config]\nBgmSwitch=1\nSESwitch=2\nVoiceSwitch=3\nEffectSwitch=1\nFullScreen=0\nTextSpeed=0\n"
              "MovieSwitch=0\nBalanceSwitch=0\n");
}

TEST_F(ConfigTest, PathsReadWithSeparatorAndSystemVoiceFromData)
{
    CConfig cfg;
    ReadBody(cfg, "[Path]\nDataPath=/game/data\nSaveDataPath=/save/\nVoicePath=/voice\n");
    EXPECT_STREQ(cfg.dataPath, "/game/data/");
    // The system voices have no key of their own here: they follow DataPath even though VoicePath
    // names another folder.
    EXPECT_STREQ(cfg.systemVoicePath, "/game/data/");
    EXPECT_STREQ(cfg.scriptVoicePath, "/voice/");
    EXPECT_STREQ(cfg.savePath, "/save/");

    // an empty value never becomes the root: the save folder falls back to the default one,
    // the voices to the data folder; Shift-JIS bytes pass through
    CConfig empty;
    ReadBody(empty, "[Path]\nDataPath=/\x83\x66\x81\x5b\x83\x5e\nSaveDataPath=\n");
    EXPECT_STREQ(empty.dataPath, "/\x83\x66\x81\x5b\x83\x5e/");
    EXPECT_EQ(empty.savePath, dir.Path() + "save/");
    EXPECT_STREQ(empty.scriptVoicePath, "/\x83\x66\x81\x5b\x83\x5e/");
    CConfig none;
    ReadBody(none, "[Path]\nDataPath=\n");
    EXPECT_EQ(none.dataPath, dir.Path() + "game/");
    EXPECT_EQ(none.systemVoicePath, dir.Path() + "game/");
    // nor does a folder that is not absolute (garbage, or a path from another system) lead
    // to wherever the game was started from
    CConfig relative;
    // None of the three values starts with '/', so each is replaced. The voice folder falls back
    // to the data folder, which has itself just fallen back to game/.
    ReadBody(relative, "[Path]\nDataPath==x\nSaveDataPath=C:\\Games\\Save\\\nVoicePath=voice\n");
    EXPECT_EQ(relative.dataPath, dir.Path() + "game/");
    EXPECT_EQ(relative.savePath, dir.Path() + "save/");
    EXPECT_EQ(relative.scriptVoicePath, dir.Path() + "game/");
}

TEST_F(ConfigTest, OverlongPathsAreCutToFitWithTheirSeparator)
{
    CConfig cfg;
    // 401 characters, longer than the voice and data path buffers can take.
    std::string longPath = "/" + std::string(400, 'd');
    ReadBody(cfg, "[Path]\nDataPath=" + longPath + "\nVoicePath=" + longPath + "\n");
    // The buffer size includes the terminating zero, so a full buffer holds size - 1 characters
    // and the separator sits at index size - 2. The cut has to leave room for that separator, or
    // joined file names would run into the folder name.
    EXPECT_EQ(std::strlen(cfg.dataPath), kConfigPathSize - 1);
    EXPECT_EQ(cfg.dataPath[kConfigPathSize - 2], '/');
    EXPECT_EQ(std::string(cfg.dataPath, 10), longPath.substr(0, 10));
    EXPECT_EQ(std::strlen(cfg.scriptVoicePath), 256u);   // 255 bytes read, then the separator
    EXPECT_EQ(cfg.scriptVoicePath[255], '/');

    // The setter cuts in the same way as the reader. It also leaves savePath full, so the join
    // below has no room for the file name and must stop at the end of the buffer.
    cfg.SetSavePath(longPath.c_str());
    EXPECT_EQ(std::strlen(cfg.savePath), kConfigPathSize - 1);
    EXPECT_EQ(cfg.savePath[kConfigPathSize - 2], '/');
    // joins never run past the buffer
    EXPECT_EQ(std::strlen(cfg.SaveFile("data01.sav")), kConfigPathSize - 1);
}

struct VoiceCase {
    const char* value;
    bool disc;
    const char* expected;   // "$disc" stands for the disc root, "$data" for the data path
};

// A value starting with NONE means a folder on the product disc, taken from between the brackets:
// "NONE[sub/dir]" becomes sub/dir/ below the disc's root. Without the disc the voices come from
// the data folder. Other values ignore the disc, present or not.
TEST_F(ConfigTest, VoicePathOnTheProductDisc)
{
    const std::string discRoot = dir.Path() + "media/KOVRAN_DISC/";
    const VoiceCase cases[] = {
        {"NONE[voice]", true, "$discvoice/"},
        {"NONE[voice]", false, "$data"},
        {"NONE[sub/dir]", true, "$discsub/dir/"},
        {"NONE[voice", true, "$discvoice/"},     // no ']': up to the end of the value
        {"NONE", true, "$disc"},                 // no '[': the disc's root
        {"NONEvoice]", true, "$disc"},
        {"NONE[]", true, "$disc"},
        {"none[voice]", true, "$data"},          // "NONE" is case-sensitive: a relative folder
        {"/plain/voice", true, "/plain/voice/"},
    };
    for (const VoiceCase& c : cases) {
        SCOPED_TRACE(std::string(c.value) + (c.disc ? " with disc" : " without disc"));
        // A disc with another label is in the list for each row and comes first, so the disc must
        // be found by its label and not by its position.
        std::vector<CFileSystem::Disc> discs = {{dir.Path() + "media/other/", "OTHER"}};
        if (c.disc)
            discs.push_back({discRoot, "kovran_disc"});   // the label compares ignoring case
        Fs().SetOpticalDiscs(discs);
        CConfig cfg;
        ReadBody(cfg, std::string("[Path]\nDataPath=/data/\nVoicePath=") + c.value + "\n");
        std::string expected = c.expected;
        // rfind with position 0 tests for a prefix, and substr(5) drops the five characters of
        // "$disc": "$discvoice/" becomes the disc root followed by "voice/".
        if (expected.rfind("$disc", 0) == 0)
            expected = discRoot + expected.substr(5);
        else if (expected == "$data")
            expected = "/data/";
        EXPECT_EQ(cfg.scriptVoicePath, expected);
        // The disc affects the script voices only; the system voices stay with the data path.
        EXPECT_STREQ(cfg.systemVoicePath, "/data/");
    }
}

// The whole label must match, so KOVRAN_DISC2 is passed over, and /media/b wins over the later
// /media/c because case is ignored. The root comes back with a separator added. When nothing
// matches, the caller's buffer keeps its content.
TEST_F(ConfigTest, FindDiscDriveTakesTheFirstMatchingDisc)
{
    char root[kConfigPathSize] = "unchanged";
    Fs().SetOpticalDiscs({});
    EXPECT_EQ(FindDiscDrive(root), 0);
    EXPECT_STREQ(root, "unchanged");
    Fs().SetOpticalDiscs({{"/media/a/", "KOVRAN_DISC2"}, {"/media/b", "Kovran_Disc"}, {"/media/c/", "KOVRAN_DISC"}});
    EXPECT_EQ(FindDiscDrive(root), 1);
    EXPECT_STREQ(root, "/media/b/");
}

// All four join functions return the same buffer inside the record, so a result must be used or
// copied before the next join. Here the pointer to the graphic.arc path shows the save file's path
// after the second call.
TEST_F(ConfigTest, JoinsOverwriteOneBuffer)
{
    CConfig cfg;
    cfg.SetDataPath("/data");
    cfg.SetSystemVoicePath("/sys/");
    cfg.SetScriptVoicePath("/voice");
    cfg.SetSavePath("/save/");
    const char* first = cfg.DataFile("graphic.arc");
    EXPECT_STREQ(first, "/data/graphic.arc");
    const char* second = cfg.SaveFile("data00.sav");
    EXPECT_EQ(first, second);
    EXPECT_EQ(second, cfg.joinBuffer);
    EXPECT_STREQ(first, "/save/data00.sav");   // the first result is gone
    EXPECT_STREQ(cfg.SystemVoiceFile("sysvoice.arc"), "/sys/sysvoice.arc");
    EXPECT_STREQ(cfg.ScriptVoiceFile("scrvoice.arc"), "/voice/scrvoice.arc");
    // A null file name gives the folder alone.
    EXPECT_STREQ(cfg.DataFile(nullptr), "/data/");

    // Null leaves the path as it was, while an empty string clears it without adding a separator,
    // as a lone "/" would name the root.
    cfg.SetDataPath(nullptr);
    EXPECT_STREQ(cfg.dataPath, "/data/");
    cfg.SetDataPath("");
    EXPECT_STREQ(cfg.dataPath, "");   // not the root
}

// Arguments of 0 and below get the stored voice level, and the positive ones tried here get 0.
// Volumes rise with the level, and a level outside 0 to 4 takes the value of the nearer end.
TEST_F(ConfigTest, VoiceLevelAndVolumeTable)
{
    CConfig cfg;
    cfg.voiceLevel = 3;
    EXPECT_EQ(cfg.VoiceLevelOf(0), 3);
    EXPECT_EQ(cfg.VoiceLevelOf(-5), 3);
    EXPECT_EQ(cfg.VoiceLevelOf(1), 0);
    EXPECT_EQ(cfg.VoiceLevelOf(7), 0);
    const int expected[] = {-10000, -1800, -1100, -650, 0};
    for (int level = 0; level < 5; ++level)
        EXPECT_EQ(VolumeOfLevel(level), expected[level]);
    EXPECT_EQ(VolumeOfLevel(-1), -10000);
    EXPECT_EQ(VolumeOfLevel(5), 0);
}

// A failed read still records the path it was given but leaves the settings alone: bgmLevel stays
// 0, where a readable file without the key would have set it to 4.
TEST_F(ConfigTest, ReadFailsWithoutRegistryValueOrFile)
{
    CConfig cfg;
    EXPECT_EQ(cfg.Read(nullptr), 0);
    EXPECT_EQ(cfg.Read(dir.File("missing.ini").c_str()), 0);
    EXPECT_STREQ(cfg.iniPath, dir.File("missing.ini").c_str());
    EXPECT_EQ(cfg.bgmLevel, 0);   // untouched
    EXPECT_STREQ(cfg.dataPath, "");
}

TEST_F(ConfigTest, LoadFollowsTheRegistryValue)
{
    const std::string elsewhere = dir.Path() + "elsewhere/";
    // The folder needs a graphic archive to count as holding the game; otherwise Load would play
    // another folder than DataPath.
    ASSERT_TRUE(Fs().MakeDirs(elsewhere) && WriteFileBytes(elsewhere + "graphic.arc", "x"));
    WriteFileBytes(Ini(), "[Config]\nBgmSwitch=1\n[Path]\nDataPath=" + elsewhere + "\n");
    WriteFileBytes(DefaultIni(), "[Config]\nBgmSwitch=2\n");
    PointRegistryAt(Ini());
    CConfig cfg;
    ASSERT_TRUE(cfg.Load());
    EXPECT_STREQ(cfg.iniPath, Ini().c_str());
    EXPECT_EQ(cfg.bgmLevel, 1);
    EXPECT_EQ(cfg.dataPath, elsewhere);
}

// A registry value naming a file that is gone must not stop the start: Load goes on to the default
// file.
TEST_F(ConfigTest, LoadFallsBackToTheDefaultFile)
{
    std::filesystem::create_directories(dir.Path() + "config");
    WriteFileBytes(DefaultIni(), "[Config]\nBgmSwitch=2\n");
    PointRegistryAt(dir.File("gone.ini"));   // names a file that does not exist
    CConfig cfg;
    ASSERT_TRUE(cfg.Load());
    EXPECT_STREQ(cfg.iniPath, DefaultIni().c_str());
    EXPECT_EQ(cfg.bgmLevel, 2);
    EXPECT_EQ(ReadFileBytes(DefaultIni()), "[Config]\nBgmSwitch=2\n");   // read, not rewritten
}

// With neither a registry value nor a default file, Load sets fresh defaults, creates the config
// folder and writes the file. The exact text is checked, including the order of sections and keys.
TEST_F(ConfigTest, LoadCreatesTheDefaultFile)
{
    CConfig cfg;
    ASSERT_TRUE(cfg.Load());
    const std::string program = dir.Path() + "game/";
    EXPECT_STREQ(cfg.iniPath, DefaultIni().c_str());
    EXPECT_EQ(cfg.dataPath, program);
    EXPECT_EQ(cfg.systemVoicePath, program);
    EXPECT_EQ(cfg.scriptVoicePath, program);
    EXPECT_EQ(cfg.savePath, dir.Path() + "save/");
    // Each field has to be assigned, because the comparison below covers every byte of the block.
    CSettingsBlock expected;
    expected.bgmLevel = 3;
    expected.seLevel = 3;
    expected.voiceLevel = 4;
    expected.effects = 1;
    expected.fullScreen = 1;
    expected.textSpeed = 0;
    expected.balance = 1;
    expected.movie = 1;
    EXPECT_EQ(std::memcmp(&cfg.Block(), &expected, sizeof expected), 0);
    EXPECT_EQ(ReadFileBytes(DefaultIni()),
              "[Path]\nDataPath=" + program + "\nVoicePath=" + program + "\nSaveDataPath=" + dir.Path() +
                  "save/\n[Config]\nBgmSwitch=3\nSESwitch=3\nVoiceSwitch=4\nEffectSwitch=1\nFullScreen=1\n"
                  "TextSpeed=0\nMovieSwitch=1\nBalanceSwitch=1\n");

    // a second start reads the file it left behind
    CConfig again;
    ASSERT_TRUE(again.Load());
    EXPECT_EQ(std::memcmp(&again.Block(), &expected, sizeof expected), 0);
    EXPECT_EQ(again.dataPath, program);
}

// A fresh settings file names the game's data folder: beside the executable when the game is
// there (a build folder), else the installed data in ../share/tamberin/, else the program folder.
TEST_F(ConfigTest, FreshSettingsFindTheGameBesideTheExecutableOrInstalled)
{
    // One row is one layout on disk. Either main.sct or graphic.arc is enough to mark a folder as
    // the game's, while an unrelated file such as notes.txt is not.
    struct Case {
        const char* name;
        const char* besideFile;      // put into the program folder ("" none)
        const char* installedFile;   // put into ../share/tamberin/ ("" none)
        const char* expected;        // the data path, below the prefix
    };
    const Case cases[] = {
        {"build folder", "main.sct", "", "bin/"},
        {"installed", "", "main.sct", "share/tamberin/"},
        {"installed pictures only", "", "graphic.arc", "share/tamberin/"},
        {"both: beside wins", "graphic.arc", "main.sct", "bin/"},
        {"neither", "", "", "bin/"},
        {"unrelated files beside", "notes.txt", "main.sct", "share/tamberin/"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own prefix, p0/, p1/ and so on, so files put down for one row cannot
        // be found by the next.
        const std::string prefix = dir.Path() + "p" + std::to_string(n++) + "/";
        ASSERT_TRUE(Fs().MakeDirs(prefix + "bin") && Fs().MakeDirs(prefix + "share/tamberin"));
        if (*c.besideFile) {
            ASSERT_TRUE(WriteFileBytes(prefix + "bin/" + c.besideFile, "x"));
        }
        if (*c.installedFile) {
            ASSERT_TRUE(WriteFileBytes(prefix + "share/tamberin/" + c.installedFile, "x"));
        }
        Fs().SetProgramDir(prefix + "bin");
        // Without this, Load would read the file written in the previous round and choose no
        // folder afresh.
        std::filesystem::remove(DefaultIni());
        CConfig cfg;
        ASSERT_TRUE(cfg.Load());
        const std::string expected = prefix + c.expected;
        EXPECT_EQ(cfg.dataPath, expected);
        EXPECT_EQ(cfg.scriptVoicePath, expected);
        // The choice must also be recorded in the new file; the newline in the search text keeps a
        // longer path from matching.
        EXPECT_NE(ReadFileBytes(DefaultIni()).find("DataPath=" + expected + "\n"), std::string::npos);
    }
}

TEST_F(ConfigTest, LoadWithAnUnwritableConfigDirectoryKeepsDefaultsInMemory)
{
    // the configuration directory cannot exist: a plain file stands where its parent should be
    WriteFileBytes(dir.File("blocker"), "x");
    Fs().SetConfigDir(dir.File("blocker") + "/config");
    CConfig cfg;
    // Load succeeds although nothing can be written, and iniPath still names the file it would
    // have used.
    ASSERT_TRUE(cfg.Load());
    EXPECT_EQ(cfg.bgmLevel, 3);
    EXPECT_EQ(cfg.voiceLevel, 4);
    EXPECT_EQ(cfg.balance, 1);
    EXPECT_EQ(cfg.dataPath, dir.Path() + "game/");
    EXPECT_EQ(cfg.iniPath, dir.File("blocker") + "/config/Tamberin.ini");
}

// Read wants a file it can also write back: a read-only one is refused like a missing one, and
// BgmSwitch=1 is not taken over.
TEST_F(ConfigTest, ReadOnlySettingsFileIsNotUsed)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "access checks do not apply to root";
    WriteFileBytes(Ini(), "[Config]\nBgmSwitch=1\n");
    chmod(Ini().c_str(), 0444);
    CConfig cfg;
    EXPECT_EQ(cfg.Read(Ini().c_str()), 0);
    EXPECT_EQ(cfg.bgmLevel, 0);
}

// A settings file the game cannot use: the program runs on the defaults a fresh file would
// hold (folders included), writes nothing, and leaves the file as the player has it.
TEST_F(ConfigTest, DamagedDefaultFileLoadsFreshDefaultsAndIsLeftAlone)
{
    // 131 is odd, so any 256 successive steps give each byte value once. The 2048 bytes therefore
    // hold zeros, line ends and brackets in a fixed order, the same in each run.
    std::string garbage;
    for (int i = 0; i < 2048; ++i)
        garbage += char((i * 131 + 7) & 0xFF);
    enum Damage { kDirectory, kNoPermission, kGarbage, kOnlyOneKey };
    for (Damage damage : {kDirectory, kNoPermission, kGarbage, kOnlyOneKey}) {
        SCOPED_TRACE(int(damage));
        // Clears the previous round's file or directory, so each kind of damage starts from an
        // empty config folder.
        std::filesystem::remove_all(dir.Path() + "config");
        std::filesystem::create_directories(dir.Path() + "config");
        std::string body;
        switch (damage) {
        case kDirectory:
            // A directory stands where the settings file should be, so it can be neither read nor
            // replaced.
            std::filesystem::create_directories(DefaultIni());
            break;
        case kNoPermission:
            if (geteuid() == 0)
                continue;   // access checks do not apply to root
            body = "[Config]\nBgmSwitch=1\n";
            break;
        case kGarbage:
            body = garbage;
            break;
        case kOnlyOneKey:
            body = "[Config]\nBgmSwitch=1\n";
            break;
        }
        if (damage != kDirectory) {
            ASSERT_TRUE(WriteFileBytes(DefaultIni(), body));
        }
        if (damage == kNoPermission)
            chmod(DefaultIni().c_str(), 0);
        CConfig cfg;
        ASSERT_TRUE(cfg.Load());
        // A readable file keeps the key it has, and Load fills the others with the fresh defaults.
        // These differ from what Read alone gives for missing keys: seLevel is 3 here and not 4,
        // voiceLevel 4 and not 0, textSpeed 0 and not 1.
        EXPECT_EQ(cfg.bgmLevel, damage == kOnlyOneKey ? 1 : 3);
        EXPECT_EQ(cfg.seLevel, 3);
        EXPECT_EQ(cfg.voiceLevel, 4);
        EXPECT_EQ(cfg.effects, 1);
        EXPECT_EQ(cfg.fullScreen, 1);
        EXPECT_EQ(cfg.textSpeed, 0);
        EXPECT_EQ(cfg.movie, 1);
        EXPECT_EQ(cfg.dataPath, dir.Path() + "game/");
        EXPECT_EQ(cfg.scriptVoicePath, dir.Path() + "game/");
        EXPECT_EQ(cfg.savePath, dir.Path() + "save/");
        EXPECT_EQ(std::string(cfg.DataFile("errmes.log")), dir.Path() + "game/errmes.log");
        if (damage == kDirectory) {
            EXPECT_TRUE(std::filesystem::is_directory(DefaultIni()));
        } else {
            // Gives back the permission taken away above, as the file could not be read for the
            // comparison otherwise.
            chmod(DefaultIni().c_str(), 0644);
            EXPECT_EQ(ReadFileBytes(DefaultIni()), body);
        }
    }
}

TEST_F(ConfigTest, GarbageFileReadsAsDefaults)
{
    std::string garbage;
    for (int i = 0; i < 4096; ++i)
        garbage += char((i * 131 + 7) & 0xFF);
    CConfig cfg;
    // Adds malformed lines after the noise: a section without its closing bracket, a key without
    // '=', a value without a key. None may set a level, so Read's values for missing keys are
    // expected, unlike the fresh defaults Load uses.
    ReadBody(cfg, garbage + "\n[Config\nBgmSwitch\n=3\n[Path]]\nDataPath==x\n");
    EXPECT_EQ(cfg.bgmLevel, 4);
    EXPECT_EQ(cfg.voiceLevel, 0);
    EXPECT_EQ(cfg.effects, 1);
    // Only the length is checked: whatever is made of "[Path]]", the result must fit the buffer.
    EXPECT_LT(std::strlen(cfg.dataPath), kConfigPathSize);
}

}  // namespace

namespace {

// The data folder played: the one named on the command line, else DataPath while it holds this
// game, else the fresh file's choice; the settings file is never rewritten for it, and when no
// folder holds the game the ones looked in are listed for the report.
TEST_F(ConfigTest, TheDataFolderPlayedHoldsTheGame)
{
    struct Case {
        const char* name;
        const char* dataPath;      // below the temp folder
        const char* voicePath;     // "" = the same as dataPath
        const char* given;         // the command line's data folder, "" none
        bool programHoldsGame;     // game/ has a graphic archive
        const char* expected;      // the data path played
        const char* expectedVoice;
        std::vector<std::string> missing;
    };
    // A voice folder equal to DataPath moves along with it when another data folder is played,
    // while one kept elsewhere stays, except when a folder is named on the command line with
    // voices beside the old data. A named folder is played even when it is empty, and then it is
    // the only one listed as missing.
    const Case cases[] = {
        {"DataPath holds it", "other", "", "", true, "other/", "other/", {}},
        {"DataPath gone", "gone", "", "", true, "game/", "game/", {}},
        {"DataPath without pictures", "empty", "", "", true, "game/", "game/", {}},
        {"DataPath holds another game", "foreign", "", "", true, "game/", "game/", {}},
        {"voices kept elsewhere stay", "gone", "voices", "", true, "game/", "voices/", {}},
        {"the folder named wins", "other", "", "named", true, "named/", "named/", {}},
        {"nothing holds it", "gone", "", "", false, "game/", "game/", {"gone/", "game/"}},
        {"the folder named is empty", "other", "", "empty", true, "empty/", "empty/", {"empty/"}},
    };
    const std::string d = dir.Path();
    // "gone" is left out on purpose, as its rows need a folder that does not exist.
    for (const char* f : {"other", "named", "foreign", "empty", "voices", "config"})
        ASSERT_TRUE(Fs().MakeDirs(d + f));
    for (const char* f : {"other", "named", "foreign"})
        ASSERT_TRUE(WriteFileBytes(d + f + "/graphic.arc", "x"));
    // This folder has a graphic archive too, but its game.ini carries another Id, which rules it
    // out. "other" and "named" have no game.ini and still count as this game.
    ASSERT_TRUE(WriteFileBytes(d + "foreign/game.ini", "[Game]\nId=someone-else\n"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed and put back as the row asks, since the program folder is shared by all rows.
        std::filesystem::remove(d + "game/graphic.arc");
        if (c.programHoldsGame) {
            ASSERT_TRUE(WriteFileBytes(d + "game/graphic.arc", "x"));
        }
        // The empty string also clears the folder named by an earlier row.
        Fs().SetGivenDataDir(*c.given ? d + c.given : "");
        const std::string body = "[Path]\nDataPath=" + d + c.dataPath + "/\nVoicePath=" + d +
                                 (*c.voicePath ? c.voicePath : c.dataPath) + "/\nSaveDataPath=" + d + "save/\n";
        ASSERT_TRUE(WriteFileBytes(DefaultIni(), body));
        CConfig cfg;
        ASSERT_TRUE(cfg.Load());
        EXPECT_EQ(cfg.dataPath, d + c.expected);
        EXPECT_EQ(cfg.systemVoicePath, d + c.expected);
        EXPECT_EQ(cfg.scriptVoicePath, d + c.expectedVoice);
        std::vector<std::string> missing;
        for (const std::string& m : c.missing)
            missing.push_back(d + m);
        // The order counts: the folder from DataPath is listed before the program folder.
        EXPECT_EQ(cfg.missingGameIn, missing);
        EXPECT_EQ(ReadFileBytes(DefaultIni()), body);   // left as the player has it
    }
    Fs().SetGivenDataDir("");
}

// A folder named for one run (tamberin-play --data) is played but not written into a fresh
// settings file: the next program to read the file plays its own data.
TEST_F(ConfigTest, AFolderNamedForOneRunIsNotRecorded)
{
    const std::string named = dir.Path() + "named/";
    ASSERT_TRUE(Fs().MakeDirs(named) && WriteFileBytes(named + "graphic.arc", "x"));
    // The program folder holds the game as well, so the first Load shows that the named folder
    // goes first, and the second has a game to find.
    ASSERT_TRUE(WriteFileBytes(dir.Path() + "game/graphic.arc", "x"));
    Fs().SetGivenDataDir(named);
    CConfig cfg;
    ASSERT_TRUE(cfg.Load());
    EXPECT_EQ(cfg.dataPath, named);
    EXPECT_EQ(cfg.scriptVoicePath, named);
    const std::string ini = ReadFileBytes(DefaultIni());
    // Both folder keys are written empty, while the save folder is recorded. An empty DataPath
    // makes the next reader fall back to its own program folder.
    EXPECT_NE(ini.find("[Path]\nDataPath=\nVoicePath=\nSaveDataPath=" + dir.Path() + "save/\n"), std::string::npos)
        << ini;
    // Stands for the next program, started without a named folder but reading the same settings
    // file.
    Fs().SetGivenDataDir("");
    CConfig next;
    ASSERT_TRUE(next.Load());
    EXPECT_EQ(next.dataPath, dir.Path() + "game/");
}

}  // namespace
