#include "save/SaveFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/Files.h"
#include "platform/Platform.h"

namespace {
SaveFaultHook& Hook()
{
    static SaveFaultHook hook;
    return hook;
}

// 0 to go on; an errno value (the step fails) or kSaveFileCrash from the hook.
int Injected(SaveFileStep step)
{
    const SaveFaultHook& h = Hook();
    return h ? h(step) : 0;
}

void TraceFailure(const char* caller, const std::string& path, int error)
{
    if (!CPlatform::Exists())
        return;
    char line[1024];
    std::snprintf(line, sizeof line, "%s -> %s\n", caller, (path + ": " + std::strerror(error)).c_str());
    CPlatform::Get().TraceUtf8(line);   // a path and a system message: UTF-8
}

std::string DirectoryOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

FILE* OpenTemp(const std::string& tmp, const std::string& path)
{
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f && errno == ENOENT && CPlatform::Exists()) {
        // the save directory may not exist yet
        size_t slash = path.rfind('/');
        if (slash != std::string::npos)
            CPlatform::Get().Files().MakeDirs(path.substr(0, slash + 1));
        f = std::fopen(tmp.c_str(), "wb");
    }
    return f;
}
}  // namespace

const char* SaveFileStepName(SaveFileStep step)
{
    switch (step) {
    case SaveFileStep::kOpen: return "open";
    case SaveFileStep::kWrite: return "write";
    case SaveFileStep::kFlush: return "flush";
    case SaveFileStep::kSync: return "sync";
    case SaveFileStep::kClose: return "close";
    case SaveFileStep::kRename: return "rename";
    case SaveFileStep::kSyncDir: return "sync directory";
    }
    return "?";
}

void SetSaveFaultHook(SaveFaultHook hook) { Hook() = std::move(hook); }

bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, const char* caller)
{
    const std::string tmp = path + ".tmp";
    int error = 0;
    FILE* f = nullptr;
    // Runs one step: the hook may fail it or stop everything as a crash would.
    bool crashed = false;
    auto step = [&](SaveFileStep s, auto&& run) -> bool {
        int injected = Injected(s);
        if (injected == kSaveFileCrash) {
            crashed = true;
            return false;
        }
        if (injected != 0) {
            error = injected;
            return false;
        }
        errno = 0;
        if (run())
            return true;
        error = errno ? errno : EIO;
        return false;
    };

    bool ok = step(SaveFileStep::kOpen, [&] { return (f = OpenTemp(tmp, path)) != nullptr; });
    for (size_t off = 0; ok && off < bytes.size(); off += 2048) {
        size_t n = std::min<size_t>(2048, bytes.size() - off);
        ok = step(SaveFileStep::kWrite, [&] { return std::fwrite(bytes.data() + off, 1, n, f) == n; });
    }
    ok = ok && step(SaveFileStep::kFlush, [&] { return std::fflush(f) == 0; });
    ok = ok && step(SaveFileStep::kSync, [&] { return fsync(fileno(f)) == 0; });
    if (f) {
        FILE* closing = f;
        f = nullptr;
        if (crashed) {
            std::fclose(closing);   // a killed program leaves the temporary file behind
            return false;
        }
        // the file is closed whatever the hook says; only the result is replaced
        bool closed = std::fclose(closing) == 0;
        int closeError = errno;
        if (ok) {
            ok = step(SaveFileStep::kClose, [&] {
                errno = closeError;
                return closed;
            });
        }
    }
    ok = ok && step(SaveFileStep::kRename, [&] { return std::rename(tmp.c_str(), path.c_str()) == 0; });
    if (crashed)
        return false;
    if (!ok) {
        std::remove(tmp.c_str());
        TraceFailure(caller, path, error);
        return false;
    }
    // The new file is in place; syncing the directory makes the rename itself survive a power
    // loss. A failure here cannot bring the old file back, so it is traced and the save stands.
    int dir = -1;
    bool synced = step(SaveFileStep::kSyncDir, [&] {
        dir = open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY);
        // file systems that cannot sync a directory say so with EINVAL: nothing to do there
        return dir >= 0 && (fsync(dir) == 0 || errno == EINVAL);
    });
    if (dir >= 0)
        close(dir);
    if (!synced && !crashed)
        TraceFailure(caller, DirectoryOf(path), error);
    return true;
}
