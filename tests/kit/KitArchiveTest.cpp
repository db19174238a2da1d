/*
 * Runs the archive tool as a separate process and judges it from outside, by its exit status, its
 * printed text and the files it leaves behind. Kit starts the tool and hands back status and text
 * together, and each test fills a temporary folder of its own with small inputs. Archives come
 * from the pack command, so it has to succeed before list or extract can be tried. The first test
 * also opens the archive through CArcFile and compares that view with the printed list. Status 0
 * means success, 1 a refused or failed job and 2 wrong usage.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "resource/ArcFile.h"
#include "tests/support/TestSupport.h"

namespace {

// The arguments are appended as they stand, so a caller can add a shell redirection, but a path
// with a blank in it would split into two arguments.
std::string Kit(const std::string& args, int* status)
{
    std::string out;
    *status = RunCommand(KitPath() + " " + args, &out);
    return out;
}

TEST(KitArchive, PackListExtract)
{
    CTempDir dir;
    WriteFileBytes(dir.File("sg012.bmp"), "picture bytes");
    WriteFileBytes(dir.File("bgm14_i.ogg.bak"), "intro");
    // The explicit length 4 is needed because the data starts with a zero byte; built from the
    // bare literal, the string would be empty.
    WriteFileBytes(dir.File("raw.bin"), std::string("\0\x01\x02\xff", 4));
    int st = 0;
    // Two members take their names from their files; the third gets its name from the NAME=PATH
    // form.
    std::string out = Kit("pack -v " + dir.File("g.arc") + " " + dir.File("sg012.bmp") + " " +
                              dir.File("bgm14_i.ogg.bak") + " Named=" + dir.File("raw.bin"),
                          &st);
    ASSERT_EQ(st, 0) << out;
    EXPECT_NE(out.find("[1/3] sg012"), std::string::npos) << out;   // a progress line per member
    EXPECT_NE(out.find("[3/3] Named"), std::string::npos) << out;

    CArcFile arc;
    ASSERT_TRUE(arc.Open(dir.File("g.arc").c_str())) << arc.Error();
    EXPECT_GE(arc.FindEntry("sg012"), 0);
    EXPECT_GE(arc.FindEntry("bgm14_i"), 0);   // the name ends at the first '.'
    EXPECT_GE(arc.FindEntry("Named"), 0);

    out = Kit("list " + dir.File("g.arc"), &st);
    ASSERT_EQ(st, 0) << out;
    std::istringstream lines(out);
    std::string name;
    uint32_t offset, size;
    int count = 0;
    // The loop ends at the first line that is not a name and two numbers, so the count below is
    // what catches a short or broken listing.
    while (lines >> name >> offset >> size) {
        int i = arc.FindEntry(name.c_str());
        ASSERT_GE(i, 0) << name;
        EXPECT_EQ(arc.Entries()[size_t(i)].offset, offset);
        EXPECT_EQ(arc.Entries()[size_t(i)].size, size);
        ++count;
    }
    EXPECT_EQ(count, 3);

    out = Kit("extract " + dir.File("g.arc") + " Named " + dir.File("out.bin"), &st);
    ASSERT_EQ(st, 0) << out;
    EXPECT_EQ(ReadFileBytes(dir.File("out.bin")), std::string("\0\x01\x02\xff", 4));
    // "-" sends the member to standard output. Messages are dropped so that out can be compared
    // with the member's bytes exactly.
    out = Kit("extract " + dir.File("g.arc") + " sg012 - 2>/dev/null", &st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(out, "picture bytes");
}

TEST(KitArchive, BadInputGivesAClearMessage)
{
    CTempDir dir;
    WriteFileBytes(dir.File("a.bmp"), "a");
    WriteFileBytes(dir.File("a.png"), "b");
    WriteFileBytes(dir.File("notarc"), "hello world, not an archive");
    // a.bmp and a.png both shorten to the member name "a", hence "twice"; 0123456789abcdef is 16
    // characters, one over the limit.
    struct {
        std::string args;
        int status;
        const char* message;
    } cases[] = {
        {"pack", 2, "usage"},
        {"pack " + dir.File("x.arc") + " " + dir.File("missing.bmp"), 1, "no such file"},
        {"pack " + dir.File("x.arc") + " " + dir.File("a.bmp") + " " + dir.File("a.png"), 1, "twice"},
        {"pack " + dir.File("x.arc") + " 0123456789abcdef=" + dir.File("a.bmp"), 1, "at most 15"},
        {"pack " + dir.File("no/dir/x.arc") + " " + dir.File("a.bmp"), 1, "x.arc"},
        {"list", 2, "usage"},
        {"list " + dir.File("notarc"), 1, "magic"},
        {"list " + dir.File("missing.arc"), 1, "no such file"},
        {"extract " + dir.File("notarc") + " a out", 1, "magic"},
    };
    for (auto& c : cases) {
        int st = 0;
        std::string out = Kit(c.args, &st);
        EXPECT_EQ(st, c.status) << c.args << "\n" << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.args << "\n" << out;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("x.arc")));   // no half-written archive

    int st = 0;
    // The comma makes Kit run first and store its status; only then is st read for the comparison.
    ASSERT_EQ((Kit("pack " + dir.File("ok.arc") + " " + dir.File("a.bmp"), &st), st), 0);
    // The packed member is "a", so asking for "A" shows that names are matched with their case.
    std::string out = Kit("extract " + dir.File("ok.arc") + " A " + dir.File("o"), &st);
    EXPECT_EQ(st, 1);
    EXPECT_NE(out.find("no member named \"A\""), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(dir.File("o")));
}

// Extracting onto the archive itself, under any name, is refused and the archive is kept; an
// output that exists already survives a failed extract whole.
TEST(KitArchive, ExtractNeverDestroysTheArchiveOrAnExistingOutput)
{
    CTempDir dir;
    const std::string big(200000, 'b');
    WriteFileBytes(dir.File("big.bin"), big);
    WriteFileBytes(dir.File("small.bin"), "small");
    int st = 0;
    ASSERT_EQ((Kit("pack " + dir.File("g.arc") + " " + dir.File("big.bin") + " " + dir.File("small.bin"), &st), st),
              0);
    // A copy of the archive's bytes, compared after each refused extract.
    const std::string arc = ReadFileBytes(dir.File("g.arc"));
    // These targets differ from g.arc as text but reach the same file, so comparing path strings
    // would not be enough to refuse them.
    std::filesystem::create_symlink(dir.File("g.arc"), dir.File("soft.arc"));
    std::filesystem::create_hard_link(dir.File("g.arc"), dir.File("hard.arc"));
    std::filesystem::create_directories(dir.File("sub"));
    for (const std::string& target :
         {dir.File("g.arc"), dir.File("soft.arc"), dir.File("hard.arc"), dir.File("sub") + "/../g.arc"}) {
        SCOPED_TRACE(target);
        std::string out = Kit("extract " + dir.File("g.arc") + " small " + target, &st);
        EXPECT_EQ(st, 1) << out;
        EXPECT_NE(out.find("is the archive itself"), std::string::npos) << out;
        EXPECT_TRUE(ReadFileBytes(dir.File("g.arc")) == arc) << "the archive changed";
    }

    // a write that fails half-way (the file size limit) leaves the old output as it was
    WriteFileBytes(dir.File("keep.bin"), "precious");
    std::string out;
    // Ignoring XFSZ turns the exceeded limit into a failed write instead of a killed process.
    // Whether the shell counts 512 or 1024 bytes a block, 64 blocks are at most 65536 bytes, well
    // short of the 200000 in "big".
    st = RunCommand("sh -c \"trap '' XFSZ; ulimit -f 64; " + KitPath() + " extract " + dir.File("g.arc") + " big " +
                        dir.File("keep.bin") + "\"",
                    &out);
    EXPECT_NE(st, 0) << out;
    EXPECT_EQ(ReadFileBytes(dir.File("keep.bin")), "precious");
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
        EXPECT_EQ(e.path().filename().string().find("keep.bin."), std::string::npos) << "temporary file left";

    // a successful extract replaces the output; a link to another file is written through
    WriteFileBytes(dir.File("real.bin"), "old");
    std::filesystem::create_symlink(dir.File("real.bin"), dir.File("link.bin"));
    out = Kit("extract " + dir.File("g.arc") + " small " + dir.File("link.bin"), &st);
    EXPECT_EQ(st, 0) << out;
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.bin")));
    EXPECT_EQ(ReadFileBytes(dir.File("real.bin")), "small");
}

}  // namespace
