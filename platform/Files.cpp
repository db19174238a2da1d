/*
 * Works out the folders the program uses, turns paths written in the wrong letter case into ones
 * that exist on disk, and lists mounted discs. The constructor takes the program folder from the
 * running executable and derives the settings and save folders from the game id; explicit setters
 * override these, and a flag keeps such an override when the id changes later. Open, OpenRegular,
 * Access and IsFile send their path through Resolve first, while MakeDirs takes it as written.
 * Folder members end in '/' so that names can be appended directly; the given data folder may also
 * be empty.
 */
#include "platform/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

std::string WithSlash(std::string dir)
{
    // An empty string becomes "/", the root folder, which is why SetGivenDataDir tests for empty
    // before it calls this.
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

static std::string ExeDir()
{
    char buf[PATH_MAX];
    // readlink writes no terminator, so one byte is held back for the zero added below.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return "./";
    buf[n] = 0;
    std::string p(buf);
    size_t slash = p.rfind('/');
    // The slash is kept: "/opt/game/play" gives "/opt/game/".
    return slash == std::string::npos ? "./" : p.substr(0, slash + 1);
}

// The user's home: $HOME, else the account's own entry. Never a shared folder such as /tmp,
// where another user could plant settings; without any home the program's own folder.
static std::string HomeDir()
{
    const char* home = std::getenv("HOME");
    // A relative value would change meaning with the current folder, so only an absolute one
    // counts.
    if (home && *home == '/')
        return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir == '/')
        return pw->pw_dir;
    return ExeDir();
}

static std::string XdgDir(const char* var, const char* fallback)
{
    // An unset, empty or relative variable falls back to a folder under the home: with home
    // "/home/u" and ".config" the result is "/home/u/.config/".
    const char* v = std::getenv(var);
    if (v && *v == '/')
        return WithSlash(v);
    return WithSlash(WithSlash(HomeDir()) + fallback);
}

CFileSystem::CFileSystem()
{
    programDir_ = ExeDir();
    SetGameId(gameId_);
}

void CFileSystem::SetGameId(const std::string& id)
{
    // Only strings are computed here and no folder is created. With id "x" and home "/home/u" the
    // defaults become "/home/u/.config/x/" and "/home/u/.local/share/x/SaveData/".
    gameId_ = id;
    if (!configSet_)
        configDir_ = XdgDir("XDG_CONFIG_HOME", ".config") + id + "/";
    if (!saveSet_)
        saveDir_ = XdgDir("XDG_DATA_HOME", ".local/share") + id + "/SaveData/";
}

void CFileSystem::SetProgramDir(const std::string& dir) { programDir_ = WithSlash(dir); }
void CFileSystem::SetGivenDataDir(const std::string& dir) { givenDataDir_ = dir.empty() ? dir : WithSlash(dir); }
void CFileSystem::SetConfigDir(const std::string& dir)
{
    configDir_ = WithSlash(dir);
    configSet_ = true;
}
void CFileSystem::SetDefaultSaveDir(const std::string& dir)
{
    saveDir_ = WithSlash(dir);
    saveSet_ = true;
}

std::string CFileSystem::GameDataDir() const
{
    // the story or the pictures mark a folder as the game's
    auto holdsGame = [this](const std::string& dir) {
        // Access resolves the letter case, so a folder holding "MAIN.SCT" is recognised too.
        return Access(dir + "main.sct", 0) == 0 || Access(dir + "graphic.arc", 0) == 0;
    };
    if (holdsGame(programDir_))
        return programDir_;
    // The ".." is folded in the text alone, without asking the disk: "/usr/bin/" leads to
    // "/usr/share/tamberin/". Normalising may alter the end of the path, so the slash is ensured
    // again.
    std::string installed =
        WithSlash(std::filesystem::path(programDir_ + "../share/tamberin/").lexically_normal().string());
    if (holdsGame(installed))
        return installed;
    return programDir_;
}

std::string CFileSystem::Resolve(const std::string& path) const
{
    struct stat st;
    // An exact match wins over names in another case and costs a single stat.
    if (path.empty() || stat(path.c_str(), &st) == 0)
        return path;
    // the usual miss is the last name alone (a file not there, or named in another case): when
    // its folder exists as written, only that name is looked up, not every folder on the way
    const size_t slash = path.find_last_of('/');
    // Names directly under the root, paths ending in '/' and doubled slashes are left to the walk
    // below, since cutting at the last slash would give an empty folder, an empty name or a folder
    // with a stray slash.
    if (slash != std::string::npos && slash > 0 && slash + 1 < path.size() && path[slash - 1] != '/') {
        const std::string dir = path.substr(0, slash);
        if (stat(dir.c_str(), &st) == 0) {
            const char* name = path.c_str() + slash + 1;
            std::string out = path;
            if (DIR* d = opendir(dir.c_str())) {
                while (dirent* e = readdir(d)) {
                    // The first entry that matches is taken, so among names differing only in case
                    // the folder's own order decides.
                    if (!strcasecmp(e->d_name, name)) {
                        out = dir + "/" + e->d_name;
                        break;
                    }
                }
                closedir(d);
            }
            // Without a match the path comes back as written, so a mode that creates files uses
            // the name the caller asked for.
            return out;
        }
    }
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
            // Once a component has no match, opendir fails for the ones below it and they are
            // appended as written. With "data/bgm/" on disk, "Data/BGM/a.ogg" becomes
            // "data/bgm/a.ogg" even if the file does not exist.
            if (stat(candidate.c_str(), &st) != 0) {
                // The first component of a relative path has nothing before it, so the current
                // folder is searched.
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

FILE* OpenRegularFile(const std::string& path, uint64_t* size)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer forever
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return nullptr;
    struct stat st;
    // The check runs on the open descriptor, so it concerns the very file that will be read even
    // if the path is replaced meanwhile. O_NONBLOCK served only the open and is cleared before the
    // stream is made.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        // Set after the close, which could change errno itself.
        errno = EINVAL;
        return nullptr;
    }
    FILE* f = fdopen(fd, "rb");
    // Until fdopen succeeds the descriptor is still ours to close; afterwards fclose on the stream
    // closes it.
    if (!f) {
        ::close(fd);
        return nullptr;
    }
    if (size)
        *size = uint64_t(st.st_size);
    return f;
}

FILE* CFileSystem::OpenRegular(const std::string& path, uint64_t* size) const
{
    return OpenRegularFile(Resolve(path), size);
}

int CFileSystem::Access(const std::string& path, int mode) const
{
    // F_OK is zero, so mode 0 asks for existence alone, and mode 6 adds both the write and the
    // read bit.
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
    // create_directories returns false for a folder that was already there, so success is judged
    // by the error code and by what exists afterwards.
    std::filesystem::create_directories(dir, ec);
    return !ec && std::filesystem::is_directory(dir, ec);
}

static std::string UnescapeMount(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size()) {
            // The mount table writes blanks as a backslash and three octal digits: "My\040Disc"
            // has octal 040, which is 32, a space.
            out += char(std::strtol(s.substr(i + 1, 3).c_str(), nullptr, 8));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// udev names its by-label links with "\xHH" escapes for blanks and other bytes.
static std::string UnescapeUdev(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A backslash without 'x' and two hex digits behind it is copied as it stands; "\x20"
        // becomes byte 32.
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && std::isxdigit(uint8_t(s[i + 2])) &&
            std::isxdigit(uint8_t(s[i + 3]))) {
            out += char(std::strtol(s.substr(i + 2, 2).c_str(), nullptr, 16));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The volume label of an ISO 9660 filesystem on `device`, from its primary volume
// descriptor; "" when the device cannot be read or holds no such descriptor.
static std::string IsoVolumeLabel(const std::string& device)
{
    int fd = open(device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return "";
    unsigned char pvd[72];
    // The descriptor sits in sector 16 of 2048 bytes, at byte 32768. 72 bytes reach just to the
    // end of the label, which starts at byte 40 and is 32 long.
    const bool read = pread(fd, pvd, sizeof pvd, 16 * 2048) == ssize_t(sizeof pvd);
    close(fd);
    if (!read || pvd[0] != 1 || std::memcmp(pvd + 1, "CD001", 5) != 0)
        return "";
    std::string label(reinterpret_cast<const char*>(pvd + 40), 32);
    // The field is padded to its full length; one of padding alone becomes empty, and the caller
    // then goes on to the folder name.
    while (!label.empty() && (label.back() == ' ' || label.back() == '\0'))
        label.pop_back();
    return label;
}

static std::string RealPath(const std::string& path)
{
    std::error_code ec;
    std::filesystem::path p = std::filesystem::canonical(path, ec);
    return ec ? path : p.string();
}

std::vector<CFileSystem::Disc> ListOpticalDiscs(const std::string& mountsFile, const std::string& byLabelDir)
{
    // the labels udev knows, by the device each names
    std::vector<std::pair<std::string, std::string>> labelled;
    std::error_code ec;
    // With the error code passed, a folder that cannot be opened gives an empty range instead of
    // an exception.
    for (const auto& e : std::filesystem::directory_iterator(byLabelDir, ec))
        labelled.emplace_back(RealPath(e.path().string()), UnescapeUdev(e.path().filename().string()));

    std::vector<CFileSystem::Disc> out;
    std::ifstream mounts(mountsFile);
    std::string dev, dir, type, rest;
    // Blanks inside names are escaped in this format, so splitting at blanks is right; getline
    // takes the remaining fields of the line.
    while (mounts >> dev >> dir >> type && std::getline(mounts, rest)) {
        if (type != "iso9660" && type != "udf")
            continue;
        CFileSystem::Disc d;
        const std::string mountPoint = UnescapeMount(dir);
        // Both sides are compared as canonical paths, because the mount table and the label links
        // may reach one device by different names.
        const std::string device = RealPath(UnescapeMount(dev));
        d.root = WithSlash(mountPoint);
        for (const auto& [target, label] : labelled) {
            if (target == device) {
                d.label = label;
                break;
            }
        }
        if (d.label.empty())
            d.label = IsoVolumeLabel(device);
        if (d.label.empty()) {
            // nothing to read the label from: desktop automounters name the folder after it
            size_t slash = mountPoint.rfind('/');
            d.label = slash == std::string::npos ? mountPoint : mountPoint.substr(slash + 1);
        }
        out.push_back(d);
    }
    return out;
}

std::vector<CFileSystem::Disc> CFileSystem::OpticalDiscs() const
{
    // The flag decides, not the list's size, so an empty list set on purpose means no discs.
    if (discsOverridden_)
        return discs_;
    return ListOpticalDiscs("/proc/mounts", "/dev/disk/by-label");
}

void CFileSystem::SetOpticalDiscs(std::vector<Disc> discs)
{
    discs_ = std::move(discs);
    discsOverridden_ = true;
}
