// The game's manifest: an optional "game.ini" in the data folder that names the game. Its id
// names the game's own folders (settings, saves, screenshots, the single-instance lock), so
// two games never share them; a folder without the file is the game "tamberin", whose folders
// are those every earlier version used.
//
//   [Game]
//   Id=my-game          lowercase letters, digits and '-', starting with a letter or digit
//   Title=My Game       UTF-8: the window title, the desktop entry
//   Version=1.0
//   Icon=icon.png       a PNG in the data folder
//   [Text]
//   Wrap=bytes          or "words"
#pragma once

#include <string>
#include <vector>

constexpr const char* kManifestName = "game.ini";
constexpr const char* kDefaultGameId = "tamberin";
constexpr const char* kDefaultGameTitle = "Tamberin";

struct CGameManifest {
    bool present = false;             // the data folder has a game.ini
    std::string id = kDefaultGameId;  // always a usable id (the default when the file's is bad)
    std::string title = kDefaultGameTitle;
    std::string version;
    std::string icon;                 // the icon's file name in the data folder; "" for the engine's
    bool wrapWords = false;           // [Text] Wrap=words: lines break between words
    bool badId = false;               // the file has no usable Id: its game has no folders of its own
    // What is wrong with the file, one text per fault ("Id: ..."); empty when it is sound.
    std::vector<std::string> problems;

    bool Ok() const { return problems.empty(); }
};

// Lowercase ASCII letters, digits and '-', 1-64 characters, not starting with '-'.
bool IsValidGameId(const std::string& id);

// Reads `dataDir`/game.ini (dataDir may end in '/' or not). A missing file gives the default
// manifest; a file with faults still gives a usable record, with the faults listed.
CGameManifest ReadGameManifest(const std::string& dataDir);
