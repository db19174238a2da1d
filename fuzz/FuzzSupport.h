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

struct CFuzzWorld {
    CTempDir dir{FuzzTempBase()};
    CHeadlessScope scope{dir};
    CConfig config;
    CFuzzWorld()
    {
        g_config = &config;
        config.SetDataPath(Game().c_str());
        config.SetSavePath(Save().c_str());
        CPlatform::Get().Files().MakeDirs(Save());
    }
    ~CFuzzWorld() { g_config = nullptr; }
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
