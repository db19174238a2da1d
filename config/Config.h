// The player's settings and the four directories the program reads from and writes to.
// One instance, created first at start-up and reached through g_config.
//
// The settings file lives where the registry value "IniFilePath" points, else it is
// "Tamberin.ini" in the configuration directory (created with defaults when missing).
// Paths are Shift-JIS bytes and end with '/' once loaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t kConfigPathSize = 260;   // every path buffer, terminator included
constexpr char kPathSeparator = '/';

// Registry key and value that may point at the settings file.
constexpr const char* kConfigRegistryKey = "Software\\Brindlecove\\Tamberin";
constexpr const char* kConfigRegistryValue = "IniFilePath";
constexpr const char* kDefaultIniName = "Tamberin.ini";
// Volume label of the product disc that may hold the voice data.
constexpr const char* kProductDiscLabel = "KOVRAN_DISC";

// The 32-byte settings block: copied as a whole (the settings screen keeps a working copy
// and an untouched copy and compares them byte for byte).
struct CSettingsBlock {
    int bgmLevel = 0;     // music volume level 0-4 (0 = silent)
    int seLevel = 0;      // effect volume level 0-4
    int voiceLevel = 0;   // voice volume level 0-4
    int effects = 0;      // screen effects (fades and transitions) on
    int fullScreen = 0;   // start in full screen (1) or in a window (0)
    int textSpeed = 0;    // text display speed switch
    int balance = 0;      // show the balance gauge of the status panel
    int movie = 0;        // play the opening movie at start-up instead of the logo pictures
};
static_assert(sizeof(CSettingsBlock) == 32, "the settings block is copied as 32 bytes");

// Volume levels 0-4 as attenuations in hundredths of a decibel; out-of-range levels are
// clamped into 0-4.
constexpr int kVolumeTable[5] = {-10000, -1800, -1100, -650, 0};
int VolumeOfLevel(int level);

class CConfig : public CSettingsBlock {
public:
    CConfig();   // everything zero
    CConfig(const CConfig&) = delete;
    CConfig& operator=(const CConfig&) = delete;

    CSettingsBlock& Block() { return *this; }
    const CSettingsBlock& Block() const { return *this; }

    // Find, create if needed, and read the settings file. Always true. Whatever the file
    // cannot supply (it is unreadable or damaged, a key or a folder is missing) keeps the
    // value a fresh file would hold. The data folder played is the one named on the command
    // line, else DataPath while it holds this game, else the one a fresh file would name (the
    // file is left as it is); when none holds the game, missingGameIn lists where it looked.
    bool Load();
    // True when `dir` holds the game whose id the file system carries: its graphic archive,
    // and a manifest of that id (none for the game "tamberin").
    static bool HoldsGame(const std::string& dir);
    // Read the given file (null: the one the registry names). 1, or 0 when there is no
    // registry value or the file is not both readable and writable (the record is then
    // untouched apart from iniPath).
    int Read(const char* file);
    // Write the Config section (null: to iniPath; a given path becomes iniPath).
    // 0 when the path is empty or a write fails.
    int WriteConfig(const char* file);
    // Write SelfVoicing alone into the Config section of iniPath; 0 when that fails.
    int WriteSelfVoicing();
    // Write DataPath, VoicePath and SaveDataPath (null: to iniPath). 0 when the path is empty
    // or a write fails.
    int WritePaths(const char* file);

    // The directory followed by the name, in joinBuffer (overwritten by every call); with a
    // null name the directory itself.
    const char* DataFile(const char* name);
    const char* SystemVoiceFile(const char* name);
    const char* ScriptVoiceFile(const char* name);
    const char* SaveFile(const char* name);

    // Clear the field, copy the text, append '/' when missing; null changes nothing.
    void SetDataPath(const char* text);
    void SetSystemVoicePath(const char* text);
    void SetScriptVoicePath(const char* text);
    void SetSavePath(const char* text);

    // voiceLevel for index 0 (any index below 1), 0 for every other index.
    int VoiceLevelOf(int index) const;

    // The default settings file: "Tamberin.ini" in the configuration directory.
    static const char* DefaultIniPath(char* out, size_t size = kConfigPathSize);

    int selfVoicing = 0;                     // SelfVoicing: read the screen aloud (not in the block)
    char dataPath[kConfigPathSize];          // archives, scripts, the movie, the error log
    char systemVoicePath[kConfigPathSize];   // always a copy of dataPath
    char scriptVoicePath[kConfigPathSize];   // the story's voice archive
    char savePath[kConfigPathSize];          // the save files
    char iniPath[kConfigPathSize];           // the settings file in use
    char joinBuffer[kConfigPathSize];        // result of the path joins
    std::vector<std::string> missingGameIn;  // after Load: the folders looked in, when none held the game

private:
    void _SetFreshDefaults();
    void _LoadFile();
    void _SettleDataPath();
    void _ReadPaths();
    void _ReadSwitches();
    const char* _Join(const char* dir, const char* name);

    bool keepMissing_ = false;   // while loading: a key the file lacks keeps its fresh default
};

extern CConfig* g_config;

// The first mounted optical disc whose label is "KOVRAN_DISC" (ignoring case): its root,
// ending in '/', is copied to outRoot (size bytes). 1 when found, else 0.
int FindDiscDrive(char* outRoot, size_t size = kConfigPathSize);
