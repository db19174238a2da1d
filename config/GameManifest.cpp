/*
 * Turns the optional manifest in a data folder into a record that can be used whatever state the
 * file is in. ReadGameManifest starts from the default record and replaces a field only once its
 * value has passed its check, while each rejected value adds a line to the problems list. The
 * file-local helpers fetch keys through the platform's file system and test the bytes of text and
 * pictures. Nothing is cached, so each call reads the file again.
 */
#include "config/GameManifest.h"

#include <cstdio>
#include <cstring>

#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/Platform.h"

namespace {

const char kMissing[] = "\n";   // a value never holds a line break

CFileSystem& Fs()
{
    // Before a platform exists, one local file system, built on first use, serves every call.
    if (CPlatform::Exists())
        return CPlatform::Get().Files();
    static CFileSystem fallback;
    return fallback;
}

bool Lookup(const std::string& ini, const char* section, const char* key, std::string& value)
{
    value = CIniFile::GetString(ini.c_str(), section, key, kMissing);
    if (value == kMissing) {
        value.clear();
        return false;
    }
    return true;
}

bool IsPng(const std::string& path)
{
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    FILE* f = Fs().Open(path, "rb");
    if (!f)
        return false;
    unsigned char head[8] = {};
    // A file shorter than 8 bytes gives a short read and so fails too.
    const bool ok = std::fread(head, 1, sizeof head, f) == sizeof head && !std::memcmp(head, kSignature, 8);
    std::fclose(f);
    return ok;
}

bool IsUtf8(const std::string& s)
{
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = s[i];
        // The lead byte gives the sequence length, 0 meaning invalid: 0xC3 gives 2, while 0xC0 and
        // 0xC1 are refused because they could only encode ASCII in overlong form.
        const size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 && c >= 0xC2 ? 2 : (c & 0xF0) == 0xE0 ? 3
                                    : (c & 0xF8) == 0xF0 && c <= 0xF4  ? 4 : 0;
        // A sequence cut off by the end of the text is refused before its missing bytes are read.
        if (!n || i + n > s.size())
            return false;
        for (size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += n;
    }
    return true;
}

}  // namespace

bool IsValidGameId(const std::string& id)
{
    if (id.empty() || id.size() > 64 || id[0] == '-')
        return false;
    for (char c : id) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            return false;
    }
    return true;
}

CGameManifest ReadGameManifest(const std::string& dataDir)
{
    CGameManifest m;
    const std::string path = WithSlash(dataDir) + kManifestName;
    if (Fs().Access(path, 0) != 0)
        return m;
    m.present = true;
    if (Fs().Access(path, 4) != 0 || !Fs().IsFile(path)) {
        m.problems.push_back("cannot be read");
        return m;
    }
    const std::string ini = Fs().Resolve(path);
    std::string v;
    if (!Lookup(ini, "Game", "Id", v))
        m.problems.push_back("Id: missing (the game's own folders are named after it)");
    else if (!IsValidGameId(v))
        m.problems.push_back("Id: \"" + v + "\" is not lowercase letters, digits and '-'");
    else
        m.id = v;
    // Must run before v is reused: a missing Id left v empty and a malformed one left it unequal
    // to the default id, so only an accepted Id matches.
    m.badId = m.id != v;
    bool titled = false;
    if (Lookup(ini, "Game", "Title", v) && !v.empty()) {
        titled = IsUtf8(v);
        if (titled)
            m.title = v;
        else
            m.problems.push_back("Title: not UTF-8 text");
    }
    if (!titled && m.id != kDefaultGameId)
        m.title = m.id;   // a window named after the game rather than the engine
    Lookup(ini, "Game", "Version", m.version);
    if (Lookup(ini, "Game", "Icon", v) && !v.empty()) {
        const std::string icon = WithSlash(dataDir) + v;
        // Checked before the disk is touched, so that a value with a path in it is never probed.
        if (v.find('/') != std::string::npos || v == "..")
            m.problems.push_back("Icon: \"" + v + "\" must be a file in the data folder");
        else if (Fs().Access(icon, 4) != 0)
            m.problems.push_back("Icon: " + v + ": missing");
        else if (!IsPng(icon))
            m.problems.push_back("Icon: " + v + ": not a PNG picture");
        else
            m.icon = v;
    }
    if (Lookup(ini, "Text", "Wrap", v)) {
        if (IniNameEquals(v, "words"))
            m.wrapWords = true;
        else if (!IniNameEquals(v, "bytes"))
            m.problems.push_back("Wrap: \"" + v + "\" is neither bytes nor words");
    }
    return m;
}
