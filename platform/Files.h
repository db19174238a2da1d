// Files and directories. Paths inside the engine use '/' and directories end with '/'.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class CFileSystem {
public:
    CFileSystem();

    // The program directory (the executable's, or what tamberin-play names), ending in '/'.
    const std::string& ProgramDir() const { return programDir_; }
    void SetProgramDir(const std::string& dir);
    // Where the game's data is when no settings say: the program directory when it holds the
    // game (a build folder, or data copied beside the executable), else the installed data in
    // ../share/tamberin/ beside it when that holds the game, else the program directory.
    std::string GameDataDir() const;
    // The data folder named on the command line (tamberin-play --data): played whatever the
    // settings file says. Empty when none was named.
    const std::string& GivenDataDir() const { return givenDataDir_; }
    void SetGivenDataDir(const std::string& dir);
    // The game's id (its manifest's, "tamberin" without one) names its own folders below.
    // Setting it moves the default folders; ones set explicitly stay where they were set.
    const std::string& GameId() const { return gameId_; }
    void SetGameId(const std::string& id);
    // Stand-in for the Windows directory: holds the settings file and the registry file.
    // $XDG_CONFIG_HOME/ID/ (default ~/.config/ID/), created on first use.
    const std::string& ConfigDir() const { return configDir_; }
    void SetConfigDir(const std::string& dir);
    // Default save directory for a fresh settings file: $XDG_DATA_HOME/ID/SaveData/.
    const std::string& DefaultSaveDir() const { return saveDir_; }
    void SetDefaultSaveDir(const std::string& dir);

    // The path as it exists on disk: each component is matched case-insensitively when the
    // exact name is missing (data copied from discs often has upper-case names).
    std::string Resolve(const std::string& path) const;
    // fopen on the resolved path. Modes that create files resolve the directory only.
    FILE* Open(const std::string& path, const char* mode) const;
    // OpenRegularFile on the resolved path.
    FILE* OpenRegular(const std::string& path, uint64_t* size = nullptr) const;
    // access(): mode 0 = exists, 2 = writable, 4 = readable, 6 = both. 0 on success, -1 otherwise.
    int Access(const std::string& path, int mode) const;
    bool MakeDirs(const std::string& dir) const;
    // True when the (resolved) path names a regular file, or a link to one.
    bool IsFile(const std::string& path) const;

    // Optical media: mounted discs with their volume labels (for the voice path rule).
    struct Disc {
        std::string root;   // mount point ending in '/'
        std::string label;
    };
    std::vector<Disc> OpticalDiscs() const;
    // Tests and tamberin-play replace the system's list.
    void SetOpticalDiscs(std::vector<Disc> discs);

private:
    std::string programDir_, configDir_, saveDir_, givenDataDir_;
    std::string gameId_ = "tamberin";
    bool configSet_ = false, saveSet_ = false;
    bool discsOverridden_ = false;
    std::vector<Disc> discs_;
};

std::string WithSlash(std::string dir);

// Opens `path` for reading ("rb") only when it is a regular file: a FIFO, a device or a
// folder in its place is refused like a missing or unreadable file, and the open never waits
// for a writer. *size (when given) receives the file's size. Null on refusal.
FILE* OpenRegularFile(const std::string& path, uint64_t* size = nullptr);

// The optical discs mounted as `mountsFile` (the format of /proc/mounts) lists them, each
// named by its volume label: the by-label link in `byLabelDir` that leads to its device, else
// the label in its ISO 9660 header, else (when neither can be read) its mount folder's name.
std::vector<CFileSystem::Disc> ListOpticalDiscs(const std::string& mountsFile, const std::string& byLabelDir);
