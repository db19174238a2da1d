// tamberin-play --story: a story source run at once, without packing a game. The data folder
// is mirrored into a temporary folder (links to every file) whose main.sct and read marks are
// the compiled story; the run gets settings and saves of its own there, so a preview never
// changes the player's own settings, saves or read marks.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

class CFileSystem;

class CStoryPreview {
public:
    CStoryPreview(std::string source, std::string block) : source_(std::move(source)), block_(std::move(block)) {}
    ~CStoryPreview();
    CStoryPreview(const CStoryPreview&) = delete;
    CStoryPreview& operator=(const CStoryPreview&) = delete;

    // The temporary folders: the data copy (every file of dataDir linked but the script and
    // its read marks), settings and saves. False with a message on stderr.
    bool Prepare(const std::string& dataDir);
    // Compiles the story (into the copy when `write`); the compiler's messages go to stderr
    // as file:line:col. False on errors, and when the start block does not exist.
    bool Compile(bool write);
    // The settings the run starts with, in the copy's settings folder: those of `userConfig`
    // when given (else the defaults, in a window), with the data folder pointed at the copy
    // and saves in `saveDir` (else a temporary folder). Needs the platform installed.
    void WriteSettings(CFileSystem& fs, const std::string& userConfig, const std::string& saveDir);
    // True once one of the story's files (the source or an include) has been saved since the
    // last Compile.
    bool Changed() const;
    // Whether the last successful compile has a block of this name (case does not matter).
    bool HasBlock(const std::string& name) const;

    const std::string& DataDir() const { return data_; }
    const std::string& ConfigDir() const { return config_; }
    const std::string& SaveDir() const { return save_; }
    const std::string& Block() const { return block_; }
    // The name of the block a preview with a start block enters first: the one a restart
    // must not take for the writer's own.
    static const char* EntryBlock();

private:
    struct Stamp {
        int64_t mtime = 0;
        int64_t size = -1;
        bool operator!=(const Stamp& o) const { return mtime != o.mtime || size != o.size; }
    };
    static Stamp StampOf(const std::string& path);

    std::string source_, block_;
    std::string root_, data_, config_, save_;
    std::map<std::string, Stamp> files_;   // every file the last compile read
    std::vector<std::string> blocks_;      // the blocks of the last compiled script
};

// A platform that also calls `onPass` from the frame loop's rests (on the main thread only):
// a watched story looks at its files there, between frames.
template <class Base>
class CWatchedPlatform : public Base {
public:
    using Base::Base;
    std::function<void()> onPass;
    void Sleep(uint32_t ms) override
    {
        Base::Sleep(ms);
        _Pass();
    }
    void WaitIdle(uint32_t ms) override
    {
        Base::WaitIdle(ms);
        _Pass();
    }

private:
    void _Pass()
    {
        if (onPass && std::this_thread::get_id() == main_)
            onPass();
    }
    std::thread::id main_ = std::this_thread::get_id();
};

// SIGINT and SIGTERM only set a flag that TerminationAsked reads (once true, it stays true).
void CatchTerminationSignals();
bool TerminationAsked();

// The block the story is in now, "" outside the story.
std::string CurrentStoryBlock();
// Runs this program again with the same command line, starting at `block` (none: the start
// the command line asks for). Returns only when that fails.
void StartAgainAt(int argc, char** argv, const std::string& block);
