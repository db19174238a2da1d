// What every fuzz target shares: one headless platform over one temporary directory for the
// whole run (data files in game/, saves in save/), and the input written out as a file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "config/Config.h"
#include "platform/Files.h"
#include "platform/Platform.h"
#include "tests/support/TestSupport.h"

struct CFuzzWorld {
    CTempDir dir;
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
    static CFuzzWorld* world = new CFuzzWorld;   // lives to the end: workers may still trace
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
