// What the program itself loads from a game's data folder, by name: the screens' pictures with
// the sizes they cut them at, the system sounds and voices, the music room's pieces, and the
// transition masks. demo/ASSETS.md describes the same contract for people; the data check and
// the demo's own check read it from here.
#pragma once

#include <string>
#include <vector>

// Where the loader takes a colour key from (the engine's corner numbers).
enum KeyCorner : unsigned {
    kKeyNone = 0,
    kKeyTopLeft = 1 << 0,
    kKeyTopRight = 1 << 1,
    kKeyBottomLeft = 1 << 2,
    kKeyBottomRight = 1 << 3,
};

struct ContractPicture {
    std::string name;
    int kind;            // -1 any stored format; 2 "AM" (drawn with its alpha)
    int width, height;
    unsigned key;        // KeyCorner bits: the corners the screens key the picture from
    const char* user;    // the screen that loads it, for messages
};

struct ContractSound {
    std::string name;
    std::string intro;   // the part played once before the loop ("" when none)
    const char* user;
};

// Every picture of graphic.arc the screens load, in the order of demo/ASSETS.md.
const std::vector<ContractPicture>& ContractPictures();
// The gallery's 58 event pictures, in gallery order.
const std::vector<std::string>& GalleryPictures();
// sound.arc (the music room's sixteen pieces, the title's and the ending's music), se.arc
// (the interface effects) and sysvoice.arc (the screens' voices).
const std::vector<ContractSound>& ContractMusic();
const std::vector<ContractSound>& ContractEffects();
const std::vector<ContractSound>& ContractSystemVoices();
// Every distinct mask member name of the transition kinds, in kind order.
std::vector<std::string> ContractMasks();

// The archives the program opens, in start-up order, and who opens them.
struct ContractArchive {
    const char* file;
    const char* user;
};
const std::vector<ContractArchive>& ContractArchives();
