/*
 * Holds the fixed tables of what the program loads by name from a data folder: pictures with their
 * sizes and key corners, sounds, voices, masks and archives. Nothing here opens a file; callers
 * walk the lists and compare them with the real data. The picture list draws its last part from
 * the gallery names, so a change to those names reaches both. Apart from the masks, which are
 * gathered afresh from the transition table on each call, a list is built on first use and then
 * shared as a constant.
 */
#include "kit/check/DataContract.h"

#include <cstdio>
#include <set>

#include "graphics/Transition.h"

namespace {

// Values for the kind field. kAM goes only to the dialog, message window and status panel pieces
// sg006, sg022 and sg025, which need their stored alpha; kAny leaves the format open.
constexpr int kAny = -1, kAM = 2;

std::vector<ContractPicture> MakePictures()
{
    // Width and height are those of the whole stored picture, including sheets larger than the
    // 640x480 screen such as sg005. Key bits can be combined: sg005 is keyed from both of its left
    // corners.
    std::vector<ContractPicture> p = {
        {"sg000", kAny, 640, 480, kKeyNone, "the logo"},
        {"sg001", kAny, 640, 480, kKeyNone, "the story's start"},
        {"sg002", kAny, 640, 480, kKeyNone, "the logo"},
        {"sg004", kAny, 32, 32, kKeyBottomLeft, "the mouse cursor"},
        {"sg005", kAny, 674, 128, kKeyTopLeft | kKeyBottomLeft, "the menu bar"},
        {"sg006", kAM, 472, 552, kKeyNone, "the confirmation dialog"},
        {"sg007", kAny, 228, 26, kKeyTopLeft, "the confirmation dialog"},
        {"sg010", kAny, 640, 480, kKeyNone, "the settings screen"},
        {"sg011", kAny, 748, 84, kKeyNone, "the settings screen"},
        {"sg012", kAny, 232, 36, kKeyTopLeft, "the settings screen"},
        {"sg013", kAny, 640, 480, kKeyNone, "the save screen"},
        {"sg014", kAny, 580, 118, kKeyNone, "the save screen"},
        {"sg015", kAny, 640, 480, kKeyNone, "the load screen"},
        {"sg016", kAny, 580, 118, kKeyNone, "the load screen"},
        {"sg017", kAny, 640, 480, kKeyNone, "the title"},
        {"sg018", kAny, 180, 528, kKeyNone, "the title"},
        {"sg019", kAny, 640, 480, kKeyNone, "the name entry"},
        {"sg020", kAny, 504, 42, kKeyNone, "the name entry"},
        {"sg021", kAny, 4, 32, kKeyBottomLeft, "the name entry"},
        {"sg022", kAM, 632, 130, kKeyNone, "the message window"},
        {"sg023", kAny, 162, 18, kKeyTopLeft, "the message window"},
        {"sg024", kAny, 584, 108, kKeyNone, "the choices"},
        {"sg025", kAM, 128, 137, kKeyNone, "the status panel"},
        {"sg026", kAny, 768, 140, kKeyTopLeft, "the status panel"},
        {"sg027", kAny, 48, 24, kKeyTopLeft, "the status panel"},
        {"sg028", kAny, 280, 24, kKeyTopLeft, "the status panel"},
        {"sg050", kAny, 640, 480, kKeyNone, "the extras menu"},
        {"sg051", kAny, 526, 88, kKeyNone, "the extras menu"},
        {"sg052", kAny, 640, 480, kKeyNone, "the gallery"},
        {"sg053", kAny, 374, 84, kKeyNone, "the gallery"},
    };
    // Gives sg090 to sg096. The single digit is appended without padding, so this form of name
    // works only while s stays below 10.
    for (int s = 0; s < 7; ++s)
        p.push_back({"sg09" + std::to_string(s), kAny, 390, 882, kKeyNone, "the gallery"});
    p.push_back({"sg100", kAny, 142, 550, kKeyNone, "the gallery"});
    p.push_back({"sg056", kAny, 640, 480, kKeyNone, "the scene list"});
    p.push_back({"sg057", kAny, 696, 374, kKeyNone, "the scene list"});
    p.push_back({"sg066", kAny, 640, 480, kKeyNone, "the music room"});
    p.push_back({"sg067", kAny, 216, 458, kKeyBottomRight, "the music room"});
    // Gives ed000 to ed008, with the same one-digit limit as the loop above.
    for (int e = 0; e < 9; ++e)
        p.push_back({"ed00" + std::to_string(e), kAny, 640, 480, kKeyNone, "the ending"});
    // The gallery function keeps its own static list, so calling it while this list is still being
    // built is fine and needs no set-up order.
    for (const std::string& g : GalleryPictures())
        p.push_back({g, kAny, 640, 480, kKeyNone, "the gallery"});
    return p;
}

std::string Numbered(const char* format, int n)
{
    // Room for 15 characters and the terminator; snprintf cuts a longer name short instead of
    // overrunning. The formats used here stay well below that: "svo%04d" with 11 gives svo0011.
    char name[16];
    std::snprintf(name, sizeof name, format, n);
    return name;
}

}  // namespace

const std::vector<ContractPicture>& ContractPictures()
{
    // Built on the first call, with initialisation that C++ makes thread-safe. The reference stays
    // valid until the program ends, so callers may keep it.
    static const std::vector<ContractPicture> pictures = MakePictures();
    return pictures;
}

const std::vector<std::string>& GalleryPictures()
{
    // The order carries meaning and is not alphabetical: evmi021c comes first, and the evmi106 and
    // evmi107 groups stand between evmi213b and evmi214a. Sorting the list would change the
    // gallery order.
    static const std::vector<std::string> names = {
        "evmi021c", "evmi004a", "evmi004b", "evmi002e", "evmi002f", "evmi225a", "evmi201a", "evmi201b",
        "evmi202a", "evmi202b", "evmi203a", "evmi204a", "evmi204b", "evmi204c", "evmi205a", "evmi205b",
        "evmi206a", "evmi206b", "evmi206c", "evmi207a", "evmi207b", "evmi208a", "evmi209a", "evmi209b",
        "evmi210a", "evmi210b", "evmi211a", "evmi211b", "evmi212a", "evmi212b", "evmi213a", "evmi213b",
        "evmi106a", "evmi106b", "evmi107a", "evmi107b", "evmi107c", "evmi214a", "evmi214b", "evmi215a",
        "evmi215b", "evmi216a", "evmi217a", "evmi217b", "evmi217c", "evmi218a", "evmi219a", "evmi219b",
        "evmi220a", "evmi221a", "evmi221b", "evmi222a", "evmi222b", "evmi222c", "evmi223a", "evmi223b",
        "evmi223c", "evmi224a",
    };
    return names;
}

const std::vector<ContractSound>& ContractMusic()
{
    static const std::vector<ContractSound> music = [] {
        std::vector<ContractSound> m;
        // Covers bgm00 to bgm15. For i = 11 the entry is bgm11 with intro bgm11_i, used by the
        // title and the music room; bgm00 and bgm15 get an empty intro.
        for (int i = 0; i < 16; ++i) {
            std::string name = Numbered("bgm%02d", i);
            const char* user = i == 0 ? "the ending and the music room" : i == 11 ? "the title and the music room"
                                                                              : "the music room";
            // the pieces between the first and the last begin with an intro part
            m.push_back({name, i >= 1 && i <= 14 ? name + "_i" : "", user});
        }
        return m;
    }();
    return music;
}

const std::vector<ContractSound>& ContractEffects()
{
    static const std::vector<ContractSound> se = {
        {"se000", "", "the buttons (cursor onto a button)"}, {"se001", "", "the buttons (click)"},
        {"se002", "", "the buttons (cancel)"},               {"se003", "", "the choices (hover)"},
        {"se004", "", "the choices and settings (decide)"}, {"se005", "", "the screenshot key"},
    };
    return se;
}

const std::vector<ContractSound>& ContractSystemVoices()
{
    static const std::vector<ContractSound> voices = [] {
        std::vector<ContractSound> v;
        // The position is the voice number: users[6], the gallery, belongs to svo0006. A new entry
        // in the middle would shift the users after it, and the array size and the loop bound must
        // change together.
        const char* users[12] = {"the load question", "the save question", "the load answer",  "the title question",
                                 "the title answer",  "the quit question", "the gallery",      "the scene list",
                                 "the music room",    "the screens",       "the settings voice sample", "the title"};
        for (int i = 0; i < 12; ++i)
            v.push_back({Numbered("svo%04d", i), "", users[i]});
        // These two names do not follow the svo numbering, so they are added by hand after the
        // loop.
        v.push_back({"si0357", "", "the second voices switch"});
        v.push_back({"si0033", "", "the second voices switch"});
        return v;
    }();
    return voices;
}

std::vector<std::string> ContractMasks()
{
    std::vector<std::string> names;
    // The set only answers whether a name was met before; the vector keeps the order of first
    // appearance, which the set alone would lose.
    std::set<std::string> seen;
    for (int k = kFirstMaskKind; k < kTransitionKindCount; ++k) {
        const CTransitionKind* kind = TransitionKind(k);
        // Kinds without an entry or without a mask are passed over. insert reports true only for a
        // new name, and names are compared as text, so two kinds sharing a mask yield one entry.
        if (kind && kind->mask && seen.insert(kind->mask).second)
            names.push_back(kind->mask);
    }
    return names;
}

const std::vector<ContractArchive>& ContractArchives()
{
    static const std::vector<ContractArchive> arcs = {
        {"graphic.arc", "every picture"},    {"data.arc", "opened at start-up"},
        {"mask.arc", "the transitions"},     {"sound.arc", "the music"},
        {"se.arc", "the sound effects"},     {"sysvoice.arc", "the screens' voices"},
        {"scrvoice.arc", "the story's voices"},
    };
    return arcs;
}
