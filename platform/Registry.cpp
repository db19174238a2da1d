/*
 * Keeps string values in an initialisation file, with the key path as section and the value name
 * as entry. The object holds nothing but the file's path, so each read or write goes straight to
 * CIniFile.
 */
#include "platform/Registry.h"

#include <cstring>

#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/Platform.h"

// A value is stored in quotes so that blanks at either end survive the file's trimming;
// a sentinel default tells a missing value from an empty one.
static const char kMissing[] = "\x01<missing>\x01";

CRegistry::CRegistry()
{
    // With no platform installed yet, a temporary CFileSystem supplies the directory.
    std::string dir = CPlatform::Exists() ? CPlatform::Get().Files().ConfigDir() : CFileSystem().ConfigDir();
    file_ = WithSlash(dir) + "registry.ini";
}

CRegistry::CRegistry(std::string file) : file_(std::move(file)) {}

bool CRegistry::GetString(const char* keyPath, const char* name, std::string& out) const
{
    out.clear();
    if (!keyPath || !name)
        return false;
    std::string v = CIniFile::GetString(file_.c_str(), keyPath, name, kMissing);
    if (v == kMissing)
        return false;
    out = v;
    return true;
}

bool CRegistry::GetString(const char* keyPath, const char* name, char* out, size_t size) const
{
    if (!out || size == 0)
        return false;
    out[0] = 0;
    std::string v;
    // The terminator counts: with size 256, a value of 255 bytes fits and one of 256 is refused
    // whole, not cut.
    if (!GetString(keyPath, name, v) || v.size() + 1 > size)
        return false;
    std::memcpy(out, v.c_str(), v.size() + 1);
    return true;
}

bool CRegistry::SetString(const char* keyPath, const char* name, const char* value)
{
    if (!keyPath || !name || !value)
        return false;
    // "cfg/registry.ini" gives "cfg/"; without a slash, rfind's npos plus 1 wraps to 0 and there
    // is no folder to make.
    std::string dir = file_.substr(0, file_.rfind('/') + 1);
    if (!dir.empty())
        CFileSystem().MakeDirs(dir);
    return CIniFile::WriteString(file_.c_str(), keyPath, name, (std::string("\"") + value + "\"").c_str());
}

bool CRegistry::DeleteValue(const char* keyPath, const char* name)
{
    if (!keyPath || !name)
        return false;
    // The null value requests removal, whereas SetString with "" stores a quoted empty string.
    return CIniFile::WriteString(file_.c_str(), keyPath, name, nullptr);
}
