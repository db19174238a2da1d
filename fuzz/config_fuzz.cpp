// Any bytes as the settings file: CConfig::Read takes what it can (paths cut to their fields,
// levels and switches kept in range) and writing the settings back works.
#include <cstdlib>
#include <cstring>

#include "fuzz/FuzzSupport.h"
#include "platform/IniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CFuzzWorld& w = FuzzWorld();
    const std::string path = w.dir.Path() + "config/fuzz.ini";
    CPlatform::Get().Files().MakeDirs(w.dir.Path() + "config");
    if (!WriteBytes(path, AsText(data, size)))
        return 0;
    CConfig config;
    config.Read(path.c_str());
    config.DataFile("graphic.arc");
    config.SaveFile("data00.sav");
    config.ScriptVoiceFile("v001");
    char value[64];
    CIniFile::GetString(path.c_str(), "Config", "BgmSwitch", "", value, sizeof value);
    if (std::strlen(value) >= sizeof value)
        std::abort();
    config.WriteConfig(path.c_str());
    config.WritePaths(path.c_str());
    CConfig again;
    again.Read(path.c_str());
    return 0;
}
