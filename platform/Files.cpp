#include "platform/Files.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

std::string WithSlash(std::string dir)
{
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

static std::string ExeDir()
{
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return "./";
    buf[n] = 0;
    std::string p(buf);
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? "./" : p.substr(0, slash + 1);
}

static std::string XdgDir(const char* var, const char* fallback)
{
    const char* v = std::getenv(var);
    if (v && *v == '/')
        return WithSlash(v);
    const char* home = std::getenv("HOME");
    return WithSlash(std::string(home && *home ? home : "/tmp") + "/" + fallback);
}

CFileSystem::CFileSystem()
{
    programDir_ = ExeDir();
    configDir_ = XdgDir("XDG_CONFIG_HOME", ".config") + "tamberin/";
    saveDir_ = XdgDir("XDG_DATA_HOME", ".local/share") + "tamberin/SaveData/";
}

void CFileSystem::SetProgramDir(const std::string& dir) { programDir_ = WithSlash(dir); }
void CFileSystem::SetConfigDir(const std::string& dir) { configDir_ = WithSlash(dir); }
void CFileSystem::SetDefaultSaveDir(const std::string& dir) { saveDir_ = WithSlash(dir); }

std::string CFileSystem::Resolve(const std::string& path) const
{
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) == 0)
        return path;
    // walk the components, fixing the case of each one that is missing
    std::string out = path[0] == '/' ? "/" : "";
    size_t pos = path[0] == '/' ? 1 : 0;
    while (pos <= path.size()) {
        size_t next = path.find('/', pos);
        if (next == std::string::npos)
            next = path.size();
        std::string comp = path.substr(pos, next - pos);
        if (!comp.empty()) {
            std::string candidate = out + comp;
            if (stat(candidate.c_str(), &st) != 0) {
                DIR* d = opendir(out.empty() ? "." : out.c_str());
                if (d) {
                    while (dirent* e = readdir(d)) {
                        if (!strcasecmp(e->d_name, comp.c_str())) {
                            candidate = out + e->d_name;
                            break;
                        }
                    }
                    closedir(d);
                }
            }
            out = candidate;
        }
        if (next < path.size())
            out += '/';
        pos = next + 1;
    }
    return out;
}

FILE* CFileSystem::Open(const std::string& path, const char* mode) const
{
    return std::fopen(Resolve(path).c_str(), mode);
}

int CFileSystem::Access(const std::string& path, int mode) const
{
    int m = F_OK;
    if (mode & 2)
        m |= W_OK;
    if (mode & 4)
        m |= R_OK;
    return access(Resolve(path).c_str(), m) == 0 ? 0 : -1;
}

bool CFileSystem::IsFile(const std::string& path) const
{
    struct stat st;
    return stat(Resolve(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool CFileSystem::MakeDirs(const std::string& dir) const
{
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return !ec && std::filesystem::is_directory(dir, ec);
}

static std::string UnescapeMount(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size()) {
            out += char(std::strtol(s.substr(i + 1, 3).c_str(), nullptr, 8));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::vector<CFileSystem::Disc> CFileSystem::OpticalDiscs() const
{
    if (discsOverridden_)
        return discs_;
    std::vector<Disc> out;
    std::ifstream mounts("/proc/mounts");
    std::string dev, dir, type, rest;
    while (mounts >> dev >> dir >> type && std::getline(mounts, rest)) {
        if (type != "iso9660" && type != "udf")
            continue;
        Disc d;
        d.root = WithSlash(UnescapeMount(dir));
        // desktop automounters name the mount point after the volume label
        std::string m = UnescapeMount(dir);
        size_t slash = m.rfind('/');
        d.label = slash == std::string::npos ? m : m.substr(slash + 1);
        out.push_back(d);
    }
    return out;
}

void CFileSystem::SetOpticalDiscs(std::vector<Disc> discs)
{
    discs_ = std::move(discs);
    discsOverridden_ = true;
}
