// Helpers shared by the test suites.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/headless/HeadlessPlatform.h"

// A fresh directory under the build's temporary area, removed when the object goes.
class CTempDir {
public:
    CTempDir();
    // Under `base` instead (the fuzz targets keep theirs in memory, under /dev/shm).
    explicit CTempDir(const std::string& base);
    ~CTempDir();
    const std::string& Path() const { return path_; }   // ends in '/'
    std::string File(const std::string& name) const { return path_ + name; }

private:
    std::string path_;
};

// Installs a headless platform for the test's lifetime, with its directories inside `dir`.
class CHeadlessScope {
public:
    explicit CHeadlessScope(const CTempDir& dir, int depth = 32);
    ~CHeadlessScope();
    CHeadlessPlatform& Platform() { return *platform_; }

private:
    std::unique_ptr<CHeadlessPlatform> platform_;
};

std::string ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const std::string& bytes);
// Runs a command line; returns its exit status and collects stdout+stderr.
int RunCommand(const std::string& cmd, std::string* output = nullptr);
// Paths of the built tools (from the test environment).
std::string KitPath();
std::string PlayPath();
std::string GamePath();

// Whether this build runs under AddressSanitizer (its shadow memory takes the whole address
// space, so memory-limit runs are skipped or widened there).
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif
