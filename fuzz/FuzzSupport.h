// What every fuzz target shares: one headless platform over one temporary directory for the
// whole run (data files in game/, saves in save/), and the input written out as a file. The
// directory is in memory where the system has a memory file system: an input's files cost
// no disk, and a sync of them costs nothing.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <string>
#include <string_view>

#include "config/Config.h"
#include "platform/Files.h"
#include "platform/Platform.h"
#include "tests/support/TestSupport.h"

inline std::string FuzzTempBase()
{
    struct stat st;
    if (stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK) == 0)
        return "/dev/shm";
    return std::filesystem::temp_directory_path().string();
}

// The headless platform with a work clock that runs on by itself, fast: each reading is a
// second later than the one before. A story computing without a command then ends its frame
// at the first look at the clock and is stopped as a runaway within a few frames, where the
// virtual clock alone (which stands still while the machine computes) lets each frame run
// its whole byte budget: one such input would take seconds.
class CFuzzPlatform : public CHeadlessPlatform {
public:
    uint32_t WorkClock() override { return work_ += 1000; }

private:
    uint32_t work_ = 0;
};

struct CFuzzWorld {
    CTempDir dir{FuzzTempBase()};
    CFuzzPlatform platform;
    CConfig config;
    CFuzzWorld()
    {
        platform.Files().SetProgramDir(dir.Path() + "game");
        platform.Files().SetConfigDir(dir.Path() + "config");
        platform.Files().SetDefaultSaveDir(dir.Path() + "save");
        platform.Files().MakeDirs(dir.Path() + "game");
        platform.Files().SetOpticalDiscs({});
        CPlatform::Set(&platform);
        g_config = &config;
        config.SetDataPath(Game().c_str());
        config.SetSavePath(Save().c_str());
        CPlatform::Get().Files().MakeDirs(Save());
    }
    ~CFuzzWorld()
    {
        g_config = nullptr;
        CPlatform::Set(nullptr);
    }
    std::string Game() const { return dir.Path() + "game/"; }
    std::string Save() const { return dir.Path() + "save/"; }
};

inline CFuzzWorld& FuzzWorld()
{
    static CFuzzWorld* world = [] {
        auto* w = new CFuzzWorld;   // lives to the end: workers may still trace
        // but its files go with the process (a memory file system keeps them otherwise)
        static std::string path = w->dir.Path();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        });
        return w;
    }();
    return *world;
}

inline bool WriteBytes(const std::string& path, std::string_view bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return (std::fclose(f) == 0) && ok;
}

inline std::string_view AsText(const uint8_t* data, size_t size)
{
    return std::string_view(reinterpret_cast<const char*>(data), size);
}
