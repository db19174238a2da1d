#include "config/Config.h"

#include <strings.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/GameManifest.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/Platform.h"
#include "platform/Registry.h"

CConfig* g_config = nullptr;

namespace {

const char kConfig[] = "Config";
const char kPath[] = "Path";
const size_t kVoiceValueSize = 256;   // VoicePath is read up to 255 bytes

CFileSystem& Fs()
{
    if (CPlatform::Exists())
        return CPlatform::Get().Files();
    static CFileSystem fallback;
    return fallback;
}

// The settings file as it exists on disk (names copied from elsewhere may differ in case).
std::string OnDisk(const char* path) { return Fs().Resolve(path); }

// Store `text` into a path field with a separator at its end; an over-long text is cut
// (never inside a double-byte character) so that the separator still fits.
void StorePath(char* field, const std::string& text)
{
    // an empty folder stays empty: with a separator it would name the file system's root
    if (text.empty()) {
        field[0] = 0;
        return;
    }
    std::string s = text;
    if (s.empty() || s.back() != kPathSeparator) {
        char cut[kConfigPathSize];
        CopySjisTruncated(s, cut, kConfigPathSize - 1);
        s = std::string(cut) + kPathSeparator;
    } else if (s.size() > kConfigPathSize - 1) {
        char cut[kConfigPathSize];
        CopySjisTruncated(s.substr(0, s.size() - 1), cut, kConfigPathSize - 1);
        s = std::string(cut) + kPathSeparator;
    }
    CopySjisTruncated(s, field, kConfigPathSize);
}

void AppendSeparator(char* field) { StorePath(field, field); }

// A key's value, or false when the file has no such key (a value never holds a line break,
// so one cannot stand for a real value).
bool Lookup(const std::string& ini, const char* section, const char* key, std::string& value)
{
    value = CIniFile::GetString(ini.c_str(), section, key, "\n");
    if (value == "\n") {
        value.clear();
        return false;
    }
    return true;
}

// BgmSwitch and SESwitch: '0'-'3' give 0-3, anything else 4.
int ReadLevel(const std::string& v) { return !v.empty() && v[0] >= '0' && v[0] <= '3' ? v[0] - '0' : 4; }
// The on/off switches: only a leading '0' means off.
int ReadFlag(const std::string& v) { return !v.empty() && v[0] == '0' ? 0 : 1; }

int ReadVoiceSwitch(const std::string& v)
{
    std::string head = v.substr(0, v.find(','));
    errno = 0;
    long n = std::strtol(head.c_str(), nullptr, 10);
    // out-of-range levels are clamped into the table's range
    if (n < 0)
        return 0;
    if (n > 4)
        return 4;
    return int(n);
}

}  // namespace

int VolumeOfLevel(int level)
{
    if (level < 0)
        level = 0;
    if (level > 4)
        level = 4;
    return kVolumeTable[level];
}

CConfig::CConfig()
{
    std::memset(dataPath, 0, sizeof dataPath);
    std::memset(systemVoicePath, 0, sizeof systemVoicePath);
    std::memset(scriptVoicePath, 0, sizeof scriptVoicePath);
    std::memset(savePath, 0, sizeof savePath);
    std::memset(iniPath, 0, sizeof iniPath);
    std::memset(joinBuffer, 0, sizeof joinBuffer);
}

const char* CConfig::DefaultIniPath(char* out, size_t size)
{
    CopySjisTruncated(WithSlash(Fs().ConfigDir()) + kDefaultIniName, out, size);
    return out;
}

void CConfig::_SetFreshDefaults()
{
    // everything in the game's data folder (the program directory, or the installed data beside
    // it), saves in the user's data
    const std::string programDir = Fs().GameDataDir();
    SetDataPath(programDir.c_str());
    SetSystemVoicePath(programDir.c_str());
    SetScriptVoicePath(programDir.c_str());
    SetSavePath(Fs().DefaultSaveDir().c_str());
    bgmLevel = 3;
    seLevel = 3;
    voiceLevel = 4;
    effects = 1;
    fullScreen = 1;
    textSpeed = 0;
    movie = 1;
    balance = 1;
}

bool CConfig::Load()
{
    _LoadFile();
    _SettleDataPath();
    return true;
}

bool CConfig::HoldsGame(const std::string& dir)
{
    if (dir.empty() || Fs().Access(WithSlash(dir) + "graphic.arc", 0) != 0)
        return false;
    // another game's folder is not this game's, whatever a settings file says: its saves
    // would land in this game's folders
    return ReadGameManifest(dir).id == Fs().GameId();
}

void CConfig::_SettleDataPath()
{
    missingGameIn.clear();
    const std::string given = Fs().GivenDataDir();
    std::string target;
    if (!given.empty()) {
        target = WithSlash(given);
        if (!HoldsGame(target))
            missingGameIn.push_back(target);
    } else {
        if (HoldsGame(dataPath))
            return;
        target = WithSlash(Fs().GameDataDir());
        if (!HoldsGame(target)) {
            if (dataPath[0] && target != dataPath)
                missingGameIn.push_back(dataPath);
            missingGameIn.push_back(target);
        }
    }
    if (target == dataPath)
        return;
    // voices kept in the data folder move with it
    const bool voiceFollows = !std::strcmp(scriptVoicePath, dataPath);
    SetDataPath(target.c_str());
    std::memcpy(systemVoicePath, dataPath, sizeof systemVoicePath);
    if (voiceFollows)
        std::memcpy(scriptVoicePath, dataPath, sizeof scriptVoicePath);
}

void CConfig::_LoadFile()
{
    // a settings file that is unreadable, damaged or missing keys leaves the defaults of a
    // fresh file in force; the file itself stays as it is until the settings screen writes it
    _SetFreshDefaults();
    keepMissing_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{keepMissing_};

    if (Read(nullptr))
        return;

    char file[kConfigPathSize];
    DefaultIniPath(file);
    if (Fs().Access(file, 0) == 0) {
        Read(file);
        return;
    }

    Fs().MakeDirs(Fs().ConfigDir());
    if (!Fs().GivenDataDir().empty()) {
        // a folder named for one run is not recorded: an empty DataPath stands for the data
        // of whichever program reads the file next
        char keepData[kConfigPathSize], keepVoice[kConfigPathSize];
        std::memcpy(keepData, dataPath, sizeof keepData);
        std::memcpy(keepVoice, systemVoicePath, sizeof keepVoice);
        dataPath[0] = systemVoicePath[0] = 0;
        WritePaths(file);
        std::memcpy(dataPath, keepData, sizeof dataPath);
        std::memcpy(systemVoicePath, keepVoice, sizeof systemVoicePath);
    } else {
        WritePaths(file);
    }
    WriteConfig(file);
    // when the file could not be written this fails and the defaults above stay in force
    Read(file);
}

int CConfig::Read(const char* file)
{
    if (file) {
        std::string copy = file;   // file may be iniPath itself
        CopySjisTruncated(copy, iniPath, sizeof iniPath);
    } else {
        char value[CRegistry::kMaxValue];
        if (!CRegistry().GetString(kConfigRegistryKey, kConfigRegistryValue, value, sizeof value))
            return 0;
        CopySjisTruncated(value, iniPath, sizeof iniPath);
    }
    // a directory in the file's place passes the access check but holds no settings
    if (!iniPath[0] || Fs().Access(iniPath, 6) != 0 || !Fs().IsFile(iniPath))
        return 0;
    _ReadPaths();
    _ReadSwitches();
    return 1;
}

void CConfig::_ReadPaths()
{
    std::string ini = OnDisk(iniPath);
    // an empty folder, or one that is not absolute (it would lead wherever the game was
    // started from), falls back to where a fresh file puts it, never to the root
    auto usable = [](const char* path) { return path[0] == kPathSeparator; };
    CIniFile::GetString(ini.c_str(), kPath, "DataPath", "", dataPath, sizeof dataPath);
    if (!usable(dataPath))
        SetDataPath(Fs().GameDataDir().c_str());
    CIniFile::GetString(ini.c_str(), kPath, "SaveDataPath", "", savePath, sizeof savePath);
    if (!usable(savePath))
        SetSavePath(Fs().DefaultSaveDir().c_str());

    char voice[kVoiceValueSize];
    CIniFile::GetString(ini.c_str(), kPath, "VoicePath", "", voice, sizeof voice);
    if (!std::strncmp(voice, "NONE", 4)) {
        // the voices are on the product disc, in the folder named in brackets
        char root[kConfigPathSize];
        if (FindDiscDrive(root, sizeof root)) {
            std::string sub;
            if (const char* open = std::strchr(voice, '[')) {
                const char* close = std::strchr(open + 1, ']');
                sub = close ? std::string(open + 1, close) : std::string(open + 1);
            }
            CopySjisTruncated(std::string(root) + sub, scriptVoicePath, sizeof scriptVoicePath);
        } else {
            std::memcpy(scriptVoicePath, dataPath, sizeof scriptVoicePath);
        }
    } else {
        CIniFile::GetString(ini.c_str(), kPath, "VoicePath", "", scriptVoicePath, kVoiceValueSize);
        if (!usable(scriptVoicePath))
            std::memcpy(scriptVoicePath, dataPath, sizeof scriptVoicePath);
    }

    std::memcpy(systemVoicePath, dataPath, sizeof systemVoicePath);
    AppendSeparator(dataPath);
    AppendSeparator(systemVoicePath);
    AppendSeparator(scriptVoicePath);
    AppendSeparator(savePath);
}

void CConfig::_ReadSwitches()
{
    std::string ini = OnDisk(iniPath);
    // a missing key reads as its empty value, except at start-up, where the default the
    // record already holds stays
    auto read = [&](const char* key, int& field, int (*parse)(const std::string&)) {
        std::string v;
        if (Lookup(ini, kConfig, key, v) || !keepMissing_)
            field = parse(v);
    };
    read("BgmSwitch", bgmLevel, ReadLevel);
    read("SESwitch", seLevel, ReadLevel);
    read("VoiceSwitch", voiceLevel, ReadVoiceSwitch);
    read("EffectSwitch", effects, ReadFlag);
    read("FullScreen", fullScreen, ReadFlag);
    read("TextSpeed", textSpeed, ReadFlag);
    read("MovieSwitch", movie, ReadFlag);
    read("BalanceSwitch", balance, ReadFlag);
    // self-voicing is off unless the file says 1
    std::string voicing;
    Lookup(ini, kConfig, "SelfVoicing", voicing);
    selfVoicing = voicing.compare(0, 1, "1") == 0 ? 1 : 0;
}

int CConfig::WriteConfig(const char* file)
{
    if (file) {
        std::string copy = file;
        CopySjisTruncated(copy, iniPath, sizeof iniPath);
    }
    if (!iniPath[0])
        return 0;
    std::string ini = OnDisk(iniPath);
    auto level = [](int v) { return std::string(1, v >= 0 && v <= 3 ? char('0' + v) : '4'); };
    auto flag = [](int v) { return std::string(v ? "1" : "0"); };
    // the whole section in one replacement of the file: a crash never leaves half of it
    std::vector<IniWrite> writes;
    auto put = [&](const char* key, const std::string& v) { writes.push_back({kConfig, key, v}); };
    put("BgmSwitch", level(bgmLevel));
    put("SESwitch", level(seLevel));
    put("VoiceSwitch", std::to_string(voiceLevel));
    put("EffectSwitch", flag(effects));
    put("FullScreen", flag(fullScreen));
    put("TextSpeed", flag(textSpeed));
    put("MovieSwitch", flag(movie));
    put("BalanceSwitch", flag(balance));
    if (CIniFile::WriteStrings(ini.c_str(), writes))
        return 1;
    // the settings stay in effect for this run; the trace says they were not kept
    if (CPlatform::Exists())
        CPlatform::Get().Trace(("CConfig::WriteConfig -> " + ini + ": the settings could not be written\n").c_str());
    return 0;
}

int CConfig::WriteSelfVoicing()
{
    if (!iniPath[0])
        return 0;
    return CIniFile::WriteString(OnDisk(iniPath).c_str(), kConfig, "SelfVoicing", selfVoicing ? "1" : "0") ? 1 : 0;
}

int CConfig::WritePaths(const char* file)
{
    std::string target = file ? file : iniPath;
    if (target.empty())
        return 0;
    std::string ini = OnDisk(target.c_str());
    // the voice folder written is the system voice folder (the data folder)
    return CIniFile::WriteStrings(ini.c_str(), {{kPath, "DataPath", dataPath},
                                                {kPath, "VoicePath", systemVoicePath},
                                                {kPath, "SaveDataPath", savePath}})
               ? 1
               : 0;
}

const char* CConfig::_Join(const char* dir, const char* name)
{
    std::string s = dir;
    if (name)
        s += name;
    CopySjisTruncated(s, joinBuffer, sizeof joinBuffer);
    return joinBuffer;
}

const char* CConfig::DataFile(const char* name) { return _Join(dataPath, name); }
const char* CConfig::SystemVoiceFile(const char* name) { return _Join(systemVoicePath, name); }
const char* CConfig::ScriptVoiceFile(const char* name) { return _Join(scriptVoicePath, name); }
const char* CConfig::SaveFile(const char* name) { return _Join(savePath, name); }

void CConfig::SetDataPath(const char* text)
{
    if (text)
        StorePath(dataPath, text);
}

void CConfig::SetSystemVoicePath(const char* text)
{
    if (text)
        StorePath(systemVoicePath, text);
}

void CConfig::SetScriptVoicePath(const char* text)
{
    if (text)
        StorePath(scriptVoicePath, text);
}

void CConfig::SetSavePath(const char* text)
{
    if (text)
        StorePath(savePath, text);
}

int CConfig::VoiceLevelOf(int index) const { return index < 1 ? voiceLevel : 0; }

int FindDiscDrive(char* outRoot, size_t size)
{
    for (const CFileSystem::Disc& d : Fs().OpticalDiscs()) {
        if (!strcasecmp(d.label.c_str(), kProductDiscLabel)) {
            if (outRoot)
                CopySjisTruncated(WithSlash(d.root), outRoot, size);
            return 1;
        }
    }
    return 0;
}
