// The file layer under the save data: whole files replaced all or nothing, and a seam through
// which tests make any single step of it fail.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The steps of replacing a file, in the order they run.
enum class SaveFileStep { kOpen, kWrite, kFlush, kSync, kClose, kRename, kSyncDir };
const char* SaveFileStepName(SaveFileStep step);

// What a fault hook returns for a step: 0 lets it run; an errno value makes it fail with that
// error; kSaveFileCrash stops the write right there, leaving the disk as a program killed at
// that point would (the temporary file is not removed).
constexpr int kSaveFileCrash = -1;
using SaveFaultHook = std::function<int(SaveFileStep step)>;
// Installs the hook (an empty function removes it). Tests only.
void SetSaveFaultHook(SaveFaultHook hook);

// Writes `bytes` to `path`: a temporary file in the same directory is written in pieces of at
// most 2048 bytes, flushed and synced, renamed over `path`, and the directory is synced. On
// failure the old file is left as it was, the temporary file is removed and a trace line
// "<caller> -> <path>: <error>" is written.
bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes,
                         const char* caller = "WriteFileAtomically");
