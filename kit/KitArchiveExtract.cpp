// tamberin-kit extract: one member of an archive to a file or to stdout.
//
// A file is written beside its final name and renamed into place, so a failure leaves an
// existing output as it was, and an output that is the archive itself is refused before
// anything is written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kit/KitCommand.h"
#include "resource/ArcFile.h"

namespace {

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Copies the member to `out`; false on a short read or a failed write.
bool CopyMember(CArcStream& in, uint32_t size, FILE* out)
{
    std::vector<char> buf(65536);
    uint32_t left = size;
    while (left > 0) {
        size_t n = left < buf.size() ? left : buf.size();
        if (!in.ReadExact(buf.data(), n) || std::fwrite(buf.data(), 1, n, out) != n)
            return false;
        left -= uint32_t(n);
    }
    return true;
}

}  // namespace

static int Extract(const std::vector<std::string>& args)
{
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: tamberin-kit extract ARC NAME OUT|-\n");
        return 2;
    }
    CArcFile arc;
    if (!arc.Open(args[0].c_str())) {
        std::fprintf(stderr, "tamberin-kit extract: %s\n", arc.Error().c_str());
        return 1;
    }
    uint32_t size = 0;
    std::unique_ptr<CArcStream> in(arc.OpenMember(args[1].c_str(), &size));
    if (!in) {
        std::fprintf(stderr, "tamberin-kit extract: %s: no member named \"%s\"\n", args[0].c_str(), args[1].c_str());
        return 1;
    }
    if (args[2] == "-") {
        if (!CopyMember(*in, size, stdout) || std::fflush(stdout) != 0) {
            std::fprintf(stderr, "tamberin-kit extract: %s: short read or write\n", args[1].c_str());
            return 1;
        }
        return 0;
    }

    // the output under any name (a link, a second hard link, another spelling of the path)
    // may be the archive: compare the files themselves
    std::string target = args[2];
    struct stat arcStat {}, outStat {};
    const bool exists = stat(target.c_str(), &outStat) == 0;
    if (exists && stat(arc.Path().c_str(), &arcStat) == 0 && SameFile(arcStat, outStat)) {
        std::fprintf(stderr, "tamberin-kit extract: %s is the archive itself\n", target.c_str());
        return 1;
    }
    if (exists && !S_ISREG(outStat.st_mode)) {
        // a device or a pipe is written straight through and never removed
        FILE* out = std::fopen(target.c_str(), "wb");
        bool ok = out && CopyMember(*in, size, out);
        ok = (out && std::fclose(out) == 0) && ok;
        if (!ok) {
            std::fprintf(stderr, "tamberin-kit extract: %s: short read or write\n", target.c_str());
            return 1;
        }
        return 0;
    }
    // a link is followed: the file it names is replaced, the link stays
    std::error_code ec;
    if (std::filesystem::is_symlink(target, ec)) {
        std::filesystem::path resolved = std::filesystem::weakly_canonical(target, ec);
        if (!ec)
            target = resolved.string();
    }

    std::string temp = target + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) {
        std::fprintf(stderr, "tamberin-kit extract: %s: cannot be written (%s)\n", target.c_str(), std::strerror(errno));
        return 1;
    }
    // the new file gets the old one's permissions, or those of any new file
    mode_t mode = 0;
    if (exists) {
        mode = outStat.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fd, mode);
    FILE* out = fdopen(fd, "wb");
    bool ok = out && CopyMember(*in, size, out);
    if (out)
        ok = std::fclose(out) == 0 && ok;
    else
        close(fd);
    if (ok && std::rename(temp.c_str(), target.c_str()) != 0)
        ok = false;
    if (!ok) {
        std::fprintf(stderr, "tamberin-kit extract: %s: short read or write\n", target.c_str());
        std::remove(temp.c_str());
        return 1;
    }
    return 0;
}

static CKitCommand g_extract("extract", "extract ARC NAME OUT|-                write one member to a file ('-': stdout)",
                             Extract);
