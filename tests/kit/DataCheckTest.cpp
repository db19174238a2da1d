/*
 * Runs the data folder check on the demo's data, on copies with planted faults and on empty or
 * damaged folders, and compares the lines it reports. CDataCopy links a temporary folder to the
 * demo's files, and each case replaces or rebuilds the ones it wants to break. CheckDataFolder
 * returns a report, which Lines turns into text for the comparisons and Joined into failure
 * messages. Cases that start from the demo are skipped when it has not been built; the others make
 * their own folder. The last test runs the same check through the command line.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kit/SoundWriter.h"
#include "kit/check/DataCheck.h"
#include "kit/story/StoryCompiler.h"
#include "resource/ArcFile.h"
#include "resource/ArcWriter.h"
#include "resource/ImageWriter.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// The demo's data folder, which the build made with the kit's writers and checked.
std::string DemoData()
{
    const char* other = std::getenv("TB_DEMO_DATA");
    // Two folders above the program, unless a non-empty TB_DEMO_DATA names another place:
    // /b/bin/kit leads to /b/demo/data.
    fs::path p = other && *other ? fs::path(other) : fs::path(KitPath()).parent_path().parent_path() / "demo/data";
    return p.string();
}

// A copy of the demo folder whose files link to the originals until a case replaces them.
class CDataCopy {
public:
    // Links cost next to nothing, so each case can have a fresh copy and no fault carries over to
    // the next one.
    CDataCopy()
    {
        for (const auto& e : fs::directory_iterator(DemoData()))
            fs::create_symlink(e.path(), fs::path(dir_.Path()) / e.path().filename());
    }
    std::string Dir() const { return dir_.Path(); }
    void Replace(const std::string& file, const std::string& bytes)
    {
        fs::remove(dir_.File(file));   // never write through the link into the demo's data
        ASSERT_TRUE(WriteFileBytes(dir_.File(file), bytes));
    }
    // The archive again with some members replaced (a value) or left out (no value).
    void Rebuild(const std::string& arc, const std::map<std::string, std::optional<std::string>>& changes)
    {
        CArcFile in;
        // Reads from the demo and not from the copy, so a second Rebuild of the same archive would
        // drop the changes of the first. All changes to one archive belong in one call.
        ASSERT_TRUE(in.Open((DemoData() + "/" + arc).c_str()));
        CArcWriter out;
        std::set<std::string> done;
        for (const CArcFile::Entry& e : in.Entries()) {
            // A name in the map is replaced, or left out when it has no value; other members are
            // copied byte for byte, in their original order.
            auto it = changes.find(e.name);
            if (it != changes.end()) {
                if (it->second)
                    out.Add(e.name, *it->second);
            } else {
                uint32_t size = 0;
                std::unique_ptr<CArcStream> s(in.OpenMember(e.name, &size));
                std::string bytes(size, '\0');
                ASSERT_TRUE(s && s->ReadExact(bytes.data(), size));
                out.Add(e.name, bytes);
            }
            done.insert(e.name);
        }
        // Names the archive did not have are added at the end, as chX1 and chX2 are below. An
        // unknown name without a value does nothing.
        for (const auto& [name, bytes] : changes)
            if (!done.count(name) && bytes)
                out.Add(name, *bytes);
        Replace(arc, out.Build());
    }

private:
    CTempDir dir_;
};

// An "AM" picture, opaque in its left half; the transparent half keeps the colour `under`
// (the encoder would make it black: written as an older tool wrote it).
std::string Character(int w, int h, uint8_t under)
{
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
            // With 20x10 pixels and a colour of 90 this leaves 10 * 10 = 100 transparent pixels
            // that are not black, the number the check is expected to report.
            bool opaque = x < w / 2;
            p[0] = p[1] = p[2] = opaque ? 200 : under;
            p[3] = opaque ? 255 : 0;
        }
    std::string out;
    // Without keepHiddenColour the encoder would blacken the transparent half and there would be
    // no fault to find.
    ImageEncodeOptions o;
    o.kind = kImageAM;
    o.keepHiddenColour = true;
    EXPECT_TRUE(EncodeImage(w, h, rgba.data(), o, &out));
    return out;
}

// A "CM" 24-bit picture of one colour, with an optional square of another at (x, y).
std::string Picture(int w, int h, uint8_t grey, int sx = -1, int sy = -1, int side = 0, uint8_t square = 0)
{
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The default side of 0 makes this false everywhere, giving a plain picture. Right and
            // bottom edges are excluded, so side 1 changes a single pixel.
            bool in = x >= sx && x < sx + side && y >= sy && y < sy + side;
            uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
            p[0] = p[1] = p[2] = in ? square : grey;
            p[3] = 255;
        }
    std::string out;
    EXPECT_TRUE(EncodeImage(w, h, rgba.data(), ImageEncodeOptions{}, &out));
    return out;
}

// One line of text per problem, in the order of the report.
std::vector<std::string> Lines(const DataCheckReport& r)
{
    std::vector<std::string> lines;
    for (const DataProblem& p : r.problems)
        lines.push_back(p.Format());
    return lines;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string s;
    for (const std::string& l : lines)
        s += l + "\n";
    return s;
}

// graphic.arc stands for the whole demo folder: where it exists, the tests take the other files to
// be there too.
bool HaveDemo() { return fs::exists(DemoData() + "/graphic.arc"); }

TEST(DataCheck, TheDemoFolderIsClean)
{
    if (!HaveDemo())
        GTEST_SKIP() << "no demo data at " << DemoData();
    CDataCopy copy;
    DataCheckReport r = CheckDataFolder(copy.Dir());
    EXPECT_TRUE(r.Clean()) << Joined(Lines(r));
    EXPECT_GT(r.checked, 250);   // the whole contract was looked at, not only the archives
}

// Each fault touches a member of its own, so one run names every one of them, once, and
// nothing else.
TEST(DataCheck, EachKindOfFaultIsNamed)
{
    if (!HaveDemo())
        GTEST_SKIP() << "no demo data at " << DemoData();
    CDataCopy copy;
    // The sizes follow from the lines expected below: sg018 is 500 high and not 528, sg004 has one
    // white pixel at (0, 31), the bottom-left of 32x32, and sg023 has a dark square of 10 * 10 =
    // 100 pixels. The chX pictures are new names, used by the story further down.
    copy.Rebuild("graphic.arc", {
                                    {"sg017", std::nullopt},
                                    {"sg018", Picture(180, 500, 200)},
                                    {"sg022", Picture(632, 130, 60)},
                                    {"sg004", Picture(32, 32, 128, 0, 31, 1, 255)},
                                    {"sg023", Picture(162, 18, 0, 20, 2, 10, 5)},
                                    {"sg050", "CM this is not a picture"},
                                    {"chX1", Character(20, 10, 90)},
                                    {"chX2", Character(20, 10, 90)},
                                });
    // Two different failures: se001 has no known header at all, while se002 is a RIFF file that
    // the player refuses.
    copy.Rebuild("se.arc", {
                               {"se001", "not a sound at all"},
                               {"se002", RiffWave(RiffChunk("fmt ", WaveFormatBody(1, 22050, 16, 2)) +
                                                  RiffChunk("data", std::string(400, '\0')))},
                           });
    // A sound that is fine by itself; its fault is that its format differs from that of bgm05.
    copy.Rebuild("sound.arc", {{"bgm05_i", BuildWave16(1, 22050, SineWave(1, 22050, 440, 2205, 8000))}});
    std::string maskBytes;
    {
        CArcFile masks;
        ASSERT_TRUE(masks.Open((DemoData() + "/mask.arc").c_str()));
        uint32_t size = 0;
        std::unique_ptr<CArcStream> s(masks.OpenMember("lens", &size));
        maskBytes.resize(size);
        ASSERT_TRUE(s && s->ReadExact(maskBytes.data(), size));
        // The level counts start at byte 16 and take four bytes each, so level 7 is at byte 44.
        // Flipping the lowest bit changes that count by one and leaves the values alone.
        maskBytes[16 + 4 * 7] ^= 1;   // one level count off by one
    }
    copy.Rebuild("mask.arc", {{"wave", std::nullopt}, {"lens", maskBytes}});
    std::string voices = ReadFileBytes(DemoData() + "/sysvoice.arc");
    // Replace and not Rebuild, because the archive itself has to be damaged, not a member in it.
    copy.Replace("sysvoice.arc", voices.substr(0, voices.size() / 2));
    copy.Replace("op.mpg", std::string(4096, 'x'));

    // a small story of two versions: the read marks come from the older one
    const std::string head =
        "sound \"bgm02\", \"se099\"\n"
        "image road = \"bg01.bmp\" slot 0\n"
        "image park = \"bg09.bmp\" slot 0\n"
        "image ghost = \"chX1.bmp\" slot 3 at 0, 40 transparent\n"
        "image still = \"chX2.bmp\" slot 4 at 0, 40 transparent\n"
        "block main\n"
        " ShowWindow\n"
        " Image still\n"
        " MoveChar 3, 5, 100, 500\n";
    // The names used here that the archives lack are bg09, se099, ha0999 and, from CharVoice 2,
    // 77, ko0077; bg01 and bgm02 exist and must not be reported. sg000 is a 24-bit picture, which
    // the grey tone cannot change.
    const std::string body =
        " Image road\n"
        " Image park\n"
        " PlayBgm \"bgm02\", 1\n"
        " PlaySe \"se099\", 0\n"
        " Voice \"ha0999\"\n"
        " CharVoice 2, 77\n"
        " GreyBackground \"sg000\"\n"
        " > text\n"
        " page\n"
        " call scene\n"
        "end\n"
        "block scene\n"
        " > hi\n"
        " page\n"
        "end\n";
    // Both versions share head and body, but the newer one has an extra page between them. Its
    // block main has two pages, while the read marks of the older one know of one.
    StoryCompileResult older = CompileStory("story.story", head + body);
    StoryCompileResult newer = CompileStory("story.story", head + " > first\n page\n" + body);
    ASSERT_TRUE(older.ok && newer.ok) << (older.diagnostics.empty() ? "" : older.diagnostics[0].Format());
    // The script comes from the newer version and the marks from the older, which is the mismatch
    // the last expected line names.
    copy.Replace("main.sct", std::string(newer.script.begin(), newer.script.end()));
    copy.Replace("at", std::string(older.readMarks.begin(), older.readMarks.end()));

    DataCheckReport r = CheckDataFolder(copy.Dir());
    const std::vector<std::string> want = {
        "graphic.arc: sg017: missing (loaded by the title)",
        "graphic.arc: sg018: is 180x500; the title expects 180x528",
        "graphic.arc: sg022: is a \"CM\" picture; the message window draws it with its alpha (an \"AM\" picture)",
        "graphic.arc: sg004: the bottom-left pixel, which the colour key is taken from, is not black",
        "graphic.arc: sg023: 100 visible pixels are so dark that a 16-bit display keys them out",
        "graphic.arc: sg050: does not decode",
        "se.arc: se001: neither RIFF WAVE nor Ogg Vorbis",
        "se.arc: se002: the sound player refuses it",
        "sound.arc: bgm05_i: is 22050 Hz 16-bit mono but bgm05 is",
        "mask.arc: wave: missing",
        "mask.arc: lens: its level counts do not match its values (level 7)",
        "sysvoice.arc: damaged",
        // a half archive serves its first members; the rest are missing
        "sysvoice.arc: svo0005: missing",
        "sysvoice.arc: svo0006: missing",
        "sysvoice.arc: svo0007: missing",
        "sysvoice.arc: svo0008: missing",
        "sysvoice.arc: svo0009: missing",
        "sysvoice.arc: svo0010: missing",
        "sysvoice.arc: svo0011: missing",
        "op.mpg: the movie player cannot open it",
        // only a moved character shows them (chX2 stands still in slot 4)
        "graphic.arc: chX1: 100 fully transparent pixels are not black: MoveChar (slot 3 of main.sct) shows them; "
        "encode the picture again with tamberin-kit image encode, which makes them black",
        "graphic.arc: bg09: missing (loaded by block main of main.sct)",
        "graphic.arc: sg000: is a 24-bit picture: the grey and sepia tones (block main of main.sct)",
        "se.arc: se099: missing (played by block main of main.sct)",
        "scrvoice.arc: ha0999: missing (played by block main of main.sct)",
        "scrvoice.arc: ko0077: missing (played by block main of main.sct)",
        "at: the read marks of block main (1) do not stand where its 2 pages are",
    };
    std::vector<std::string> got = Lines(r);
    for (const std::string& w : want) {
        // Each wanted text is the beginning of a line, so an entry may stop before details that
        // depend on the demo, such as the format of bgm05.
        auto n = std::count_if(got.begin(), got.end(), [&](const std::string& l) { return l.find(w) == 0; });
        EXPECT_EQ(n, 1) << "wanted once: " << w << "\ngot:\n" << Joined(got);
    }
    // Together with the counts above this rules out extra lines: a side effect of one fault
    // reported as another would show here.
    EXPECT_EQ(got.size(), want.size()) << Joined(got);
}

// A manifest that cannot name the game's folders, or names an icon that is no picture, is a
// fault like any other; the demo's own manifest is sound.
TEST(DataCheck, ABadManifestIsNamed)
{
    if (!HaveDemo())
        GTEST_SKIP() << "no demo data at " << DemoData();
    const struct {
        const char* body;
        const char* line;   // the check's line, "" for none
    } cases[] = {
        {"[Game]\nId=night-walk\nTitle=Night Walk\n", ""},
        {"[Game]\nTitle=Night Walk\n", "game.ini: Id: missing (the game's own folders are named after it)"},
        {"[Game]\nId=Night Walk\n", "game.ini: Id: \"Night Walk\" is not lowercase letters, digits and '-'"},
        {"[Game]\nId=walk\nIcon=main.sct\n", "game.ini: Icon: main.sct: not a PNG picture"},
        {"[Game]\nId=walk\n[Text]\nWrap=lines\n", "game.ini: Wrap: \"lines\" is neither bytes nor words"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        CDataCopy copy;
        // Replaces the manifest alone; the rest is still the demo, so any line reported comes from
        // the manifest.
        copy.Replace("game.ini", c.body);
        std::vector<std::string> got = Lines(CheckDataFolder(copy.Dir()));
        // A non-empty line must be the whole report, word for word; an empty one means that the
        // manifest is accepted.
        if (*c.line) {
            ASSERT_EQ(got.size(), 1u) << Joined(got);
            EXPECT_EQ(got[0], c.line);
        } else {
            EXPECT_TRUE(got.empty()) << Joined(got);
        }
    }
}

TEST(DataCheck, AFolderWithoutTheGameIsNamedFileByFile)
{
    CTempDir empty;
    // Needs no demo data, so this case runs everywhere.
    DataCheckReport r = CheckDataFolder(empty.Path());
    std::vector<std::string> got = Lines(r);
    for (const char* file : {"graphic.arc", "data.arc", "mask.arc", "sound.arc", "se.arc", "sysvoice.arc",
                             "scrvoice.arc", "main.sct", "scene.sct", "at", "op.mpg"})
        EXPECT_EQ(std::count_if(got.begin(), got.end(),
                                [&](const std::string& l) { return l.rfind(std::string(file) + ": missing", 0) == 0; }),
                  1)
            << file << "\n" << Joined(got);
    // Seven archives, two scripts, the read marks and the movie make 11; nothing is reported about
    // members of archives that are not there.
    EXPECT_EQ(got.size(), 11u) << Joined(got);
}

// Damaged files are named, never trusted: tables and offsets that point anywhere.
TEST(DataCheck, DamagedFilesAreNamedNotTrusted)
{
    CTempDir dir;
    std::string junk;
    // Looks random but is the same in each run, starting 13, 151, so a failure can be repeated.
    for (int i = 0; i < 4096; ++i)
        junk += char((i * 7919 + 13) % 251);
    // The right signature in front lets the file pass the first test, so the junk is read as
    // counts, offsets and names.
    for (const char* f : {"graphic.arc", "data.arc", "mask.arc", "sound.arc", "se.arc", "sysvoice.arc", "scrvoice.arc"})
        WriteFileBytes(dir.File(f), std::string("MAI\n") + junk);
    WriteFileBytes(dir.File("main.sct"), std::string("MSC\n\x01") + junk);
    // Just the signature: the file ends where its content should begin.
    WriteFileBytes(dir.File("scene.sct"), "MSC\n");
    WriteFileBytes(dir.File("at"), junk.substr(0, 30));
    // The length is given because the text starts with a zero byte; without it the string would be
    // empty.
    WriteFileBytes(dir.File("op.mpg"), std::string("\0\0\x01\xba", 4) + junk);
    std::vector<std::string> got = Lines(CheckDataFolder(dir.Path()));
    // These six must be named, whatever the message says. The test does not fix the wording, nor
    // what is said about the other files.
    for (const char* file : {"graphic.arc", "sysvoice.arc", "main.sct", "scene.sct", "at", "op.mpg"})
        EXPECT_TRUE(std::any_of(got.begin(), got.end(),
                                [&](const std::string& l) { return l.rfind(std::string(file) + ": ", 0) == 0; }))
            << file << "\n" << Joined(got);
}

TEST(DataCheck, TheCommandPrintsOneLinePerProblemAndASummary)
{
    CTempDir dir;
    // The exit status carries the result: 1 with problems, 0 without, and 2 when the folder
    // argument is missing.
    int st = 0;
    std::string out;
    st = RunCommand(KitPath() + " check -q " + dir.Path() + " 2>&1", &out);
    EXPECT_EQ(st, 1) << out;
    EXPECT_NE(out.find("graphic.arc: missing"), std::string::npos) << out;
    // The same 11 files as in the test of the empty folder above; a change to the list of required
    // files has to be made in both places.
    EXPECT_NE(out.find(": 11 problems ("), std::string::npos) << out;
    if (HaveDemo()) {
        st = RunCommand(KitPath() + " check " + DemoData() + " 2>&1", &out);
        EXPECT_EQ(st, 0) << out;
        EXPECT_NE(out.find(": no problems ("), std::string::npos) << out;
    }
    EXPECT_EQ(RunCommand(KitPath() + " check 2>/dev/null"), 2);
}

}  // namespace
