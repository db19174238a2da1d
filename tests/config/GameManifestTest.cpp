/*
 * Feeds one game.ini after another to ReadGameManifest and checks the record that comes back. A
 * table covers the absent file, sound ones and a fault in each setting; every row gets a temporary
 * folder of its own, so no row sees another's files. A last check outside the table reads the
 * version and icon with the folder path given without its closing slash.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "config/GameManifest.h"
#include "platform/Files.h"
#include "tests/support/TestSupport.h"

namespace {

// The PNG signature and the start of an IHDR chunk, 16 bytes in all. It holds zero bytes, so it
// must be passed with its length (sizeof less the terminator); as a plain C string it would end
// after 8.
const char kPngHead[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR";

// A manifest names the game; each fault is listed, and the record stays usable (an id that
// cannot name folders is never taken).
TEST(GameManifest, ReadsTheGameSectionAndListsItsFaults)
{
    struct Case {
        const char* name;
        const char* body;        // game.ini, nullptr for none
        const char* id;
        const char* title;
        bool badId;
        bool wrapWords;
        const char* problem;     // a text the first fault contains, "" for a sound file
    };
    // The fallbacks show in the expected columns: a missing or refused id gives "tamberin", and a
    // missing or refused title gives the id if that was sound, otherwise "Tamberin". A good title
    // outlives a missing id, as "Lost" does.
    const Case cases[] = {
        {"no manifest", nullptr, "tamberin", "Tamberin", false, false, ""},
        {"full", "[Game]\nId=night-walk\nTitle=Night Walk\nVersion=1.2\nIcon=icon.png\n[Text]\nWrap=words\n",
         "night-walk", "Night Walk", false, true, ""},
        {"UTF-8 title", "[Game]\nId=yoru\nTitle=\xE5\xA4\x9C\xE3\x81\xAE\xE6\x95\xA3\xE6\xAD\xA9\n", "yoru",
         "\xE5\xA4\x9C\xE3\x81\xAE\xE6\x95\xA3\xE6\xAD\xA9", false, false, ""},
        {"no title: the id", "[Game]\nId=walk2\n", "walk2", "walk2", false, false, ""},
        {"the demo's own", "[Game]\nId=tamberin\nTitle=Tamberin\n", "tamberin", "Tamberin", false, false, ""},
        {"wrap by bytes", "[Game]\nId=a\n[Text]\nWrap=Bytes\n", "a", "a", false, false, ""},
        {"no id", "[Game]\nTitle=Lost\n", "tamberin", "Lost", true, false, "Id: missing"},
        {"upper-case id", "[Game]\nId=Night\n", "tamberin", "Tamberin", true, false, "Id: \"Night\""},
        {"id with a slash", "[Game]\nId=../x\n", "tamberin", "Tamberin", true, false, "Id:"},
        {"id starting with '-'", "[Game]\nId=-x\n", "tamberin", "Tamberin", true, false, "Id:"},
        {"title not UTF-8", "[Game]\nId=b\nTitle=\x83\x51\x81\x5B\n", "b", "b", false, false, "Title:"},
        {"icon missing", "[Game]\nId=c\nIcon=gone.png\n", "c", "c", false, false, "Icon: gone.png: missing"},
        {"icon not a PNG", "[Game]\nId=c\nIcon=notes.txt\n", "c", "c", false, false, "not a PNG"},
        {"icon outside the folder", "[Game]\nId=c\nIcon=../icon.png\n", "c", "c", false, false, "in the data folder"},
        {"bad wrap", "[Game]\nId=d\n[Text]\nWrap=lines\n", "d", "d", false, false, "Wrap: \"lines\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTempDir dir;
        // Both files are in every folder, so "notes.txt" fails for its content and only "gone.png"
        // for being absent.
        ASSERT_TRUE(WriteFileBytes(dir.File("icon.png"), std::string(kPngHead, sizeof kPngHead - 1)));
        ASSERT_TRUE(WriteFileBytes(dir.File("notes.txt"), "not a picture"));
        if (c.body) {
            ASSERT_TRUE(WriteFileBytes(dir.File("game.ini"), c.body));
        }
        CGameManifest m = ReadGameManifest(dir.Path());
        EXPECT_EQ(m.present, c.body != nullptr);
        EXPECT_EQ(m.id, c.id);
        EXPECT_EQ(m.title, c.title);
        EXPECT_EQ(m.badId, c.badId);
        EXPECT_EQ(m.wrapWords, c.wrapWords);
        // Only the first fault is compared, and only by a part of its text.
        if (*c.problem) {
            ASSERT_FALSE(m.problems.empty());
            EXPECT_NE(m.problems.front().find(c.problem), std::string::npos) << m.problems.front();
        } else {
            EXPECT_TRUE(m.Ok()) << m.problems.front();
        }
    }
    CTempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir.File("icon.png"), std::string(kPngHead, sizeof kPngHead - 1)));
    ASSERT_TRUE(WriteFileBytes(dir.File("game.ini"), "[Game]\nId=e\nVersion=0.3\nIcon=icon.png\n"));
    CGameManifest m = ReadGameManifest(dir.Path().substr(0, dir.Path().size() - 1));   // without the '/'
    EXPECT_EQ(m.version, "0.3");
    // The icon stays as written in the file, not joined to the folder.
    EXPECT_EQ(m.icon, "icon.png");
}

}  // namespace
