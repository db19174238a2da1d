// Stand-in for the per-user registry: string values by key path and value name, kept in a
// small initialisation file ("registry.ini" in the configuration directory), one section per
// key path. Key paths and value names compare case-insensitively, as the registry's do.
#pragma once

#include <cstddef>
#include <string>

class CRegistry {
public:
    // The file in CFileSystem::ConfigDir() of the installed platform.
    CRegistry();
    explicit CRegistry(std::string file);

    // Largest value the program reads, terminator included.
    static constexpr size_t kMaxValue = 256;

    // Copies the value with its terminator into `out`. False when the key or value is
    // missing or when the value with its terminator does not fit `size` bytes (out then
    // holds "").
    bool GetString(const char* keyPath, const char* name, char* out, size_t size = kMaxValue) const;
    bool GetString(const char* keyPath, const char* name, std::string& out) const;
    // Creates the key and the file as needed. False when the file cannot be written or the
    // value holds a line break.
    bool SetString(const char* keyPath, const char* name, const char* value);
    bool DeleteValue(const char* keyPath, const char* name);

    const std::string& FilePath() const { return file_; }

private:
    std::string file_;
};
