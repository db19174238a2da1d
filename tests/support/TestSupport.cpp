/*
 * Gives tests scratch directories, a headless platform rooted in one, whole-file byte access and
 * shell commands with captured output. A CHeadlessScope puts its directories inside a CTempDir, so
 * declare the CTempDir first to have it removed last. Scopes do not nest, since ending one clears
 * the installed platform instead of restoring an earlier one.
 */
#include "tests/support/TestSupport.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/Files.h"

CTempDir::CTempDir() : CTempDir(std::filesystem::temp_directory_path().string()) {}

CTempDir::CTempDir(const std::string& under)
{
    std::string base = under + "/tamberin-test-XXXXXX";
    std::vector<char> buf(base.begin(), base.end());
    // mkdtemp rewrites the X's in place, so it needs a writable, null-terminated copy.
    buf.push_back(0);
    char* p = mkdtemp(buf.data());
    path_ = std::string(p ? p : "/tmp") + "/";
}

CTempDir::~CTempDir()
{
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

CHeadlessScope::CHeadlessScope(const CTempDir& dir, int depth) : platform_(std::make_unique<CHeadlessPlatform>(depth))
{
    platform_->Files().SetProgramDir(dir.Path() + "game");
    platform_->Files().SetConfigDir(dir.Path() + "config");
    platform_->Files().SetDefaultSaveDir(dir.Path() + "save");
    platform_->Files().MakeDirs(dir.Path() + "game");
    platform_->Files().SetOpticalDiscs({});
    CPlatform::Set(platform_.get());
}

CHeadlessScope::~CHeadlessScope() { CPlatform::Set(nullptr); }

// A file that cannot be opened reads as empty.
std::string ReadFileBytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool WriteFileBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

int RunCommand(const std::string& cmd, std::string* output)
{
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p)
        return -1;
    std::array<char, 4096> buf;
    size_t n;
    // Drains the pipe even without output, so the command cannot block on a full one.
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0)
        if (output)
            output->append(buf.data(), n);
    int st = pclose(p);
    // Exit status 3 returns 3; a shell ended by a signal returns -1, as a failed popen does.
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

static std::string EnvOr(const char* var, const char* fallback)
{
    const char* v = std::getenv(var);
    // A variable set to nothing counts as unset.
    return v && *v ? v : std::string(TB_BUILD_DIR) + "/" + fallback;
}

std::string KitPath() { return EnvOr("TB_KIT", "kit/tamberin-kit"); }
std::string PlayPath() { return EnvOr("TB_PLAY", "app/main/tamberin-play"); }
std::string GamePath() { return EnvOr("TB_GAME", "app/main/tamberin"); }
