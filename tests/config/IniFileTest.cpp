/*
 * Checks the settings file reader and writer and the registry through real files in temporary
 * folders. The reading tests look values up in prepared text; the writing tests compare the whole
 * file byte for byte afterwards, so a lost comment, blank line or line ending shows as a failure.
 * One test forks a child to make a write fail partway. The registry tests store values by key path
 * and read them back through both a fixed buffer and a string.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstring>
#include <filesystem>

#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "tests/support/TestSupport.h"

namespace {

struct GetCase {
    const char* file;
    // The name of a file inside the test's folder; "missing" is never made, so that row must yield
    // the default.
    const char* section;
    const char* key;
    const char* expected;
};

TEST(IniFile, GetFollowsProfileRules)
{
    const std::string text =
        "; comment=not a key\n"
        "[Config]\n"
        "BgmSwitch=3\n"
        "  Spaced Key  =  padded value  \n"
        "Quoted=\"  kept  \"\n"
        "Single='x'\n"
        "Empty=\n"
        "Dup=first\n"
        "Dup=second\n"
        "NoEquals\n"
        "[ Path ]\r\n"
        "DataPath=/data/\r\n"
        "[config]\n"
        "Late=in a second section of the same name\n"
        "[\x83\x41]\n"                // a section named with one Shift-JIS character
        "\x83\x41=upper\n"
        "\x83\x61=lower\n";
    // The last two names share the lead byte 0x83 and differ in the trail bytes 0x41 and 0x61,
    // which are 'A' and 'a' in ASCII. Folding case byte by byte would make them one key, and the
    // lookup for "lower" would find "upper", since the first of two equal keys wins.
    const GetCase cases[] = {
        {"a", "Config", "BgmSwitch", "3"},
        {"a", "CONFIG", "bgmswitch", "3"},          // names ignore case
        {"a", "Config", "Spaced Key", "padded value"},
        {"a", "Config", "Quoted", "  kept  "},      // one pair of quotes removed
        {"a", "Config", "Single", "x"},
        {"a", "Config", "Empty", ""},
        {"a", "Config", "Dup", "first"},
        {"a", "Config", "NoEquals", "def"},
        {"a", "Config", "comment", "def"},
        {"a", "Config", "DataPath", "def"},         // belongs to another section
        {"a", "Path", "DataPath", "/data/"},        // CR LF lines, blanks inside brackets
        {"a", "Missing", "BgmSwitch", "def"},
        {"a", "\x83\x41", "\x83\x41", "upper"},
        {"a", "\x83\x41", "\x83\x61", "lower"},    // a trail byte is never case-folded
        {"missing", "Config", "BgmSwitch", "def"},
    };
    CTempDir dir;
    WriteFileBytes(dir.File("a"), text);
    for (const GetCase& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(CIniFile::GetString(dir.File(c.file).c_str(), c.section, c.key, "def"), c.expected);
    }
    // A null default counts as an empty string.
    EXPECT_EQ(CIniFile::GetString(dir.File("a").c_str(), "Config", "nope", nullptr), "");
}

TEST(IniFile, BufferFormTruncatesWithoutSplittingCharacters)
{
    CTempDir dir;
    // "a" then two double-byte characters
    WriteFileBytes(dir.File("a"), "[S]\nK=a\x82\xa0\x82\xa2\n");
    char buf[8];
    std::memset(buf, 'X', sizeof buf);
    // The value is 5 bytes: 'a' and two pairs. A buffer of 5 leaves 4 beside the terminator, and
    // the second pair would need bytes 4 and 5, so 3 are copied. With 4 the same 3 just fit; with
    // 3 there is room for 2, but half a pair is not copied, which leaves 1.
    EXPECT_EQ(CIniFile::GetString(dir.File("a").c_str(), "S", "K", "", buf, 5), 3u);
    EXPECT_STREQ(buf, "a\x82\xa0");
    EXPECT_EQ(CIniFile::GetString(dir.File("a").c_str(), "S", "K", "", buf, 4), 3u);
    EXPECT_EQ(CIniFile::GetString(dir.File("a").c_str(), "S", "K", "", buf, 3), 1u);
    EXPECT_STREQ(buf, "a");
    // A buffer of one byte holds only the terminator.
    EXPECT_EQ(CIniFile::GetString(dir.File("a").c_str(), "S", "K", "", buf, 1), 0u);
    EXPECT_STREQ(buf, "");
}

TEST(IniFile, WriteReplacesInPlaceAndKeepsOtherLines)
{
    CTempDir dir;
    const std::string path = dir.File("s.ini");
    WriteFileBytes(path,
                   "; settings\n"
                   "[Config]\n"
                   "  bgmswitch = 1\n"
                   "Other=keep me\n"
                   "\n"
                   "[Path]\n"
                   "DataPath=/d/\n");
    // The line keeps its own spelling, indent and the blank before '='; everything after the '='
    // is replaced.
    ASSERT_TRUE(CIniFile::WriteString(path.c_str(), "CONFIG", "BgmSwitch", "3"));
    // A new key goes after the section's last line with text, ahead of the blank line that parts
    // it from [Path].
    ASSERT_TRUE(CIniFile::WriteString(path.c_str(), "Config", "SESwitch", "2"));   // new key
    ASSERT_TRUE(CIniFile::WriteString(path.c_str(), "Extra", "Name", "\x83\x41\x83\x43"));   // new section
    EXPECT_EQ(ReadFileBytes(path),
              "; settings\n"
              "[Config]\n"
              "  bgmswitch =3\n"
              "Other=keep me\n"
              "SESwitch=2\n"
              "\n"
              "[Path]\n"
              "DataPath=/d/\n"
              "[Extra]\n"
              "Name=\x83\x41\x83\x43\n");
    EXPECT_EQ(CIniFile::GetString(path.c_str(), "extra", "name", ""), "\x83\x41\x83\x43");

    // A null value removes the key's line, and a null key removes the section with its heading and
    // all its lines.
    ASSERT_TRUE(CIniFile::WriteString(path.c_str(), "Config", "Other", nullptr));
    ASSERT_TRUE(CIniFile::WriteString(path.c_str(), "Path", nullptr, nullptr));
    EXPECT_EQ(ReadFileBytes(path),
              "; settings\n"
              "[Config]\n"
              "  bgmswitch =3\n"
              "SESwitch=2\n"
              "\n"
              "[Extra]\n"
              "Name=\x83\x41\x83\x43\n");
}

TEST(IniFile, WriteCreatesTheFileAndKeepsLineEndings)
{
    CTempDir dir;
    const std::string fresh = dir.File("new.ini");
    ASSERT_TRUE(CIniFile::WriteString(fresh.c_str(), "A", "k", "v"));
    EXPECT_EQ(ReadFileBytes(fresh), "[A]\nk=v\n");

    const std::string crlf = dir.File("crlf.ini");
    WriteFileBytes(crlf, "[A]\r\nk=1\r\n");
    // Both the replaced line and the added one must take the CR LF the file already uses.
    ASSERT_TRUE(CIniFile::WriteString(crlf.c_str(), "A", "k", "2"));
    ASSERT_TRUE(CIniFile::WriteString(crlf.c_str(), "A", "j", "3"));
    EXPECT_EQ(ReadFileBytes(crlf), "[A]\r\nk=2\r\nj=3\r\n");

    // nothing but the file itself is left in the directory
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.Path()))
        files += e.is_regular_file();
    EXPECT_EQ(files, 2);
}

TEST(IniFile, WriteRefusesLineBreaksAndMissingDirectories)
{
    CTempDir dir;
    const std::string path = dir.File("s.ini");
    // A line break inside a value or key would be read back as a line of its own, so the write is
    // refused.
    EXPECT_FALSE(CIniFile::WriteString(path.c_str(), "A", "k", "two\nlines"));
    EXPECT_FALSE(CIniFile::WriteString(path.c_str(), "A", "k\r", "v"));
    EXPECT_FALSE(CIniFile::WriteString(dir.File("no/such/dir.ini").c_str(), "A", "k", "v"));
    EXPECT_FALSE(CIniFile::WriteString(dir.Path().c_str(), "A", "k", "v"));   // a directory
    // None of the refused writes may leave an empty file behind.
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Where no file can be made beside the settings file (here: a name so long that the temporary
// file's cannot exist) it is rewritten where it stands. A write that fails midway (the file
// size limit cuts it) is a failure, and the old settings are put back, not left cut short.
TEST(IniFile, AFailedRewriteInPlaceIsAFailureAndKeepsTheOldFile)
{
    CTempDir dir;
    // The name is 254 characters, where common file systems allow 255, so a temporary name that
    // adds two or more cannot be created.
    const std::string path = dir.Path() + std::string(250, 'n') + ".ini";
    const std::string old = "[Config]\nBgmSwitch=1\n";
    ASSERT_TRUE(WriteFileBytes(path, old));
    const std::vector<IniWrite> fits = {{"Config", std::string("BgmSwitch"), std::string("2")}};
    // The new line alone takes 206 bytes ("Long=", 200 letters, the line end), far over the
    // 64-byte limit, while the file for the other write is 21 bytes.
    const std::vector<IniWrite> tooLong = {{"Config", std::string("Long"), std::string(200, 'v')}};
    // Runs the write in a child process, because a lowered hard limit cannot be raised again
    // without privileges and would bind the tests that follow. Gives 0 for a write that succeeded,
    // 1 for one that failed and -1 if the child did not exit normally.
    auto writeUnderLimit = [&](const std::vector<IniWrite>& writes) {
        pid_t child = fork();
        if (child == 0) {
            // By default this signal ends the process at the size limit; ignored, it lets the
            // write return an error that WriteStrings can handle.
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit{64, 64};
            setrlimit(RLIMIT_FSIZE, &limit);
            // _exit leaves at once, without the exit handlers and buffered output the child copied
            // from the test program.
            _exit(CIniFile::WriteStrings(path.c_str(), writes) ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(writeUnderLimit(fits), 0);
    EXPECT_EQ(ReadFileBytes(path), "[Config]\nBgmSwitch=2\n");
    EXPECT_EQ(writeUnderLimit(tooLong), 1);
    // The old settings are by now those of the first write, hence 2 and not the 1 the file began
    // with.
    EXPECT_EQ(ReadFileBytes(path), "[Config]\nBgmSwitch=2\n");
}

TEST(Registry, StoresStringValuesByKeyPath)
{
    CTempDir dir;
    CRegistry reg(dir.File("sub/registry.ini"));
    char buf[CRegistry::kMaxValue];
    // A failed read must also empty the buffer, so no stale text is left in it.
    EXPECT_FALSE(reg.GetString("Software\\Brindlecove\\Tamberin", "IniFilePath", buf));
    EXPECT_STREQ(buf, "");

    // The blanks at both ends must survive, though a plain value in a settings file is trimmed
    // when read.
    ASSERT_TRUE(reg.SetString("Software\\Brindlecove\\Tamberin", "IniFilePath", " /path with blanks/a.ini "));
    ASSERT_TRUE(reg.SetString("Software\\Other", "IniFilePath", "other"));
    // Key paths and value names ignore case, and the same value name under another key is a
    // separate value.
    ASSERT_TRUE(reg.GetString("software\\brindlecove\\TAMBERIN", "inifilepath", buf));
    EXPECT_STREQ(buf, " /path with blanks/a.ini ");
    EXPECT_FALSE(reg.GetString("Software\\Brindlecove\\Tamberin", "Missing", buf));

    // a value and its terminator must fit the 256-byte buffer
    std::string longest(255, 'x');
    ASSERT_TRUE(reg.SetString("K", "V", longest.c_str()));
    ASSERT_TRUE(reg.GetString("K", "V", buf, sizeof buf));
    EXPECT_EQ(std::string(buf), longest);
    // 256 characters can be stored; only the read into the fixed buffer fails, and the string form
    // returns them whole.
    ASSERT_TRUE(reg.SetString("K", "V", (longest + "y").c_str()));
    EXPECT_FALSE(reg.GetString("K", "V", buf, sizeof buf));
    std::string whole;
    EXPECT_TRUE(reg.GetString("K", "V", whole));
    EXPECT_EQ(whole.size(), 256u);

    EXPECT_FALSE(reg.SetString("K", "V", "a\nb"));
    ASSERT_TRUE(reg.DeleteValue("K", "V"));
    EXPECT_FALSE(reg.GetString("K", "V", whole));
}

TEST(Registry, DefaultFileLivesInTheConfigDirectory)
{
    CTempDir dir;
    // The scope comes before the registry, whose default path is expected under this folder.
    CHeadlessScope scope(dir);
    CRegistry reg;
    EXPECT_EQ(reg.FilePath(), dir.Path() + "config/registry.ini");
    // The first write has to make the file at that path.
    ASSERT_TRUE(reg.SetString("A", "B", "c"));
    EXPECT_TRUE(std::filesystem::exists(dir.Path() + "config/registry.ini"));
}

}  // namespace
