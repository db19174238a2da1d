/*
 * Runs a story source from a throwaway copy of the data folder. Prepare comes first, as it makes
 * the folders whose paths the other steps use; Compile then puts the script and read marks there,
 * and WriteSettings points the run's settings at them. Compile also stamps the files it reads, and
 * Changed compares those stamps to tell a watching caller when to compile again. The remaining
 * functions serve the end of a run: a flag set by signals, the name of the block being played, and
 * a restart of the program in the same process.
 */
#include "app/main/StoryPreview.h"

#include <signal.h>
#include <sys/stat.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/Config.h"
#include "kit/story/StoryCompiler.h"
#include "platform/Files.h"
#include "screens/App.h"
#include "script/Script.h"

namespace fs = std::filesystem;

namespace {

// A signal handler may do very little; storing to a volatile sig_atomic_t is allowed, so the
// handler does just that and the frame loop acts on it later.
volatile sig_atomic_t g_terminationAsked = 0;
void OnTermination(int) { g_terminationAsked = 1; }

bool ReadText(const std::string& path, std::string& out)
{
    // a FIFO or a folder in the story's place is refused as unreadable, not waited on
    FILE* f = OpenRegularFile(path);
    if (!f)
        return false;
    out.clear();
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    // fread returns 0 at the end of the file and on an error alike; ferror tells them apart and
    // has to be asked before fclose.
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // The bytes go to a neighbouring file that is then renamed over the target; within one folder
    // a rename replaces the name in one step.
    std::string tmp = path + ".new";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out)
            return false;
    }
    std::error_code ec;
    fs::rename(tmp, path, ec);
    return !ec;
}

}  // namespace

const char* CStoryPreview::EntryBlock() { return "tbPreviewStart"; }

// remove_all deletes symbolic links without following them, so the linked data files stay. An
// empty root_ means Prepare made no folder.
CStoryPreview::~CStoryPreview()
{
    if (!root_.empty()) {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
}

CStoryPreview::Stamp CStoryPreview::StampOf(const std::string& path)
{
    struct stat st;
    Stamp s;
    if (stat(path.c_str(), &st) == 0) {
        // Whole nanoseconds, so two saves within one second can still differ: 2 s and 5 ns give
        // 2000000005. A path that cannot be examined keeps the default size of -1.
        s.mtime = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        s.size = st.st_size;
    }
    return s;
}

bool CStoryPreview::Prepare(const std::string& dataDir)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tamberin-story-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable buffer with its own terminating
    // zero.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
        std::fprintf(stderr, "tamberin-play: cannot make a temporary folder in %s\n", pattern.c_str());
        return false;
    }
    // Set as soon as the folder exists, so the destructor removes it even when a later step here
    // fails.
    root_ = buf.data();
    data_ = root_ + "/data";
    config_ = root_ + "/config";
    save_ = root_ + "/save";
    std::error_code ec;
    for (const std::string& d : {data_, config_, save_})
        fs::create_directories(d, ec);
    fs::directory_iterator it(dataDir, ec);
    if (ec) {
        std::fprintf(stderr, "tamberin-play: %s: cannot read the data folder\n", dataDir.c_str());
        return false;
    }
    // Names are compared without regard to case, so a MAIN.SCT is left out too and cannot sit
    // beside the compiled main.sct.
    for (const fs::directory_entry& e : it) {
        std::string name = e.path().filename().string();
        // the story's own files are made here; the error log must not be written through a link
        if (!strcasecmp(name.c_str(), "main.sct") || !strcasecmp(name.c_str(), "at") ||
            !strcasecmp(name.c_str(), "errmes.log"))
            continue;
        // The target is made absolute because a relative one would be looked up from the link's
        // own folder.
        fs::create_symlink(fs::absolute(e.path()), fs::path(data_) / name, ec);
        if (ec) {
            std::fprintf(stderr, "tamberin-play: cannot link %s into %s\n", e.path().c_str(), data_.c_str());
            return false;
        }
    }
    return true;
}

// After a failure blocks_ still describes the last good compile, but files_ already holds the new
// stamps, so Changed waits for the next save instead of reporting the same fault again.
bool CStoryPreview::Compile(bool write)
{
    files_.clear();
    // a start block is entered through a block of the preview's own that calls it, so the
    // story's own first block does not run first
    const std::string wrapper = (fs::path(source_).parent_path() / ".tamberin-preview.story").string();
    StoryFileReader reader = [&](const std::string& path, std::string& out) {
        if (!block_.empty() && path == wrapper) {
            // The wrapper exists only in memory. For block "intro" of a.story it defines
            // tbPreviewStart, which calls intro, and then includes "a.story" by bare name, as its
            // path lies in the same folder.
            out = std::string("block ") + EntryBlock() + "\n AllowMenu 1\n call " + block_ + "\nend\ninclude \"" +
                  fs::path(source_).filename().string() + "\"\n";
            return true;
        }
        // Stamped before reading, so a save that lands in between shows up as a change.
        files_[path] = StampOf(path);
        return ReadText(path, out);
    };
    // the page checks follow the game's line breaking (the data copy links its game.ini)
    StoryCompileOptions options;
    options.wrap = GameWrapRule(data_);
    StoryCompileResult r = block_.empty() ? CompileStoryFile(source_, reader, options)
                                          : CompileStoryFile(wrapper, reader, options);
    bool noBlock = false;
    for (const StoryDiagnostic& d : r.diagnostics) {
        // Only the block name varies in the wrapper's text, so a diagnostic there is taken to mean
        // that the start block is missing.
        if (d.file == wrapper) {
            noBlock = true;
            continue;
        }
        std::fprintf(stderr, "%s\n", d.FormatWithSource().c_str());
    }
    // The source is watched even if the reader was not asked for it; "./a.story" may have been
    // stamped as "a.story".
    if (files_.find(source_) == files_.end() && files_.find(fs::path(source_).lexically_normal().string()) == files_.end())
        files_[source_] = StampOf(source_);
    if (noBlock) {
        std::fprintf(stderr, "tamberin-play: %s has no block \"%s\"\n", source_.c_str(), block_.c_str());
        return false;
    }
    if (!r.ok) {
        int n = r.ErrorCount();
        std::fprintf(stderr, "tamberin-play: %d error%s in the story\n", n, n == 1 ? "" : "s");
        return false;
    }
    blocks_ = DisassembleScript(r.script).blocks;
    // The watch compiles with write off, leaving the running story's files alone; the restarted
    // program compiles again into a new folder.
    if (write && (!WriteBytes(data_ + "/main.sct", r.script) || !WriteBytes(data_ + "/at", r.readMarks))) {
        std::fprintf(stderr, "tamberin-play: cannot write the script into %s\n", data_.c_str());
        return false;
    }
    return true;
}

bool CStoryPreview::HasBlock(const std::string& name) const
{
    for (const std::string& b : blocks_)
        if (!strcasecmp(b.c_str(), name.c_str()))
            return true;
    return false;
}

bool CStoryPreview::Changed() const
{
    for (const auto& [path, stamp] : files_) {
        Stamp now = StampOf(path);
        // an editor that saves through a new file leaves the name missing for a moment
        if (now.size >= 0 && now != stamp)
            return true;
    }
    return false;
}

void CStoryPreview::WriteSettings(CFileSystem& files, const std::string& userConfig, const std::string& saveDir)
{
    files.SetProgramDir(data_);
    files.SetGivenDataDir(data_);
    files.SetConfigDir(config_);
    files.SetDefaultSaveDir(saveDir.empty() ? save_ : saveDir);
    std::error_code ec;
    bool own = false;
    if (!userConfig.empty()) {
        fs::path ini = fs::path(userConfig) / kDefaultIniName;
        // If the copy fails, own stays false and the run gets the defaults.
        own = fs::exists(ini) && fs::copy_file(ini, fs::path(config_) / kDefaultIniName, ec);
    }
    CConfig c;
    c.Load();
    if (!own)
        c.fullScreen = 0;   // a preview opens in a window unless the writer's settings say otherwise
    // Kept before SetDataPath replaces it: a script voice path equal to the old data path moves to
    // the copy with it, while a separate one from the user's settings is kept.
    std::string before = c.dataPath;
    c.SetDataPath(data_.c_str());
    c.SetSystemVoicePath(data_.c_str());
    if (!own || before == c.scriptVoicePath)
        c.SetScriptVoicePath(data_.c_str());
    c.SetSavePath((saveDir.empty() ? save_ : saveDir).c_str());
    c.WritePaths(nullptr);
    c.WriteConfig(nullptr);
}

void CatchTerminationSignals()
{
    struct sigaction sa {};
    sa.sa_handler = OnTermination;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

bool TerminationAsked() { return g_terminationAsked != 0; }

std::string CurrentStoryBlock()
{
    CScript* story = g_app ? g_app->Story() : nullptr;
    if (!story || story->Ended())
        return "";
    const auto& blocks = story->Blocks();
    int32_t i = story->CurrentBlock();
    // An index outside the list gives "", which the watch answers by restarting at the block it
    // was first given.
    return i >= 0 && size_t(i) < blocks.size() ? blocks[size_t(i)]->name : "";
}

void StartAgainAt(int argc, char** argv, const std::string& block)
{
    // An earlier --block and its value are dropped before the new one is added: "--block one
    // --watch" with "two" becomes "--watch --block two".
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--block") && i + 1 < argc) {
            ++i;
            continue;
        }
        args.push_back(argv[i]);
    }
    if (!block.empty()) {
        args.push_back("--block");
        args.push_back(block);
    }
    // These pointers lead into the strings of args, which must not grow or change from here on.
    std::vector<char*> v;
    for (std::string& a : args)
        v.push_back(a.data());
    v.push_back(nullptr);
    // execv discards unwritten stdio buffers and runs no destructors, so output is flushed here
    // and the caller must already have destroyed its preview.
    std::fflush(nullptr);
    execv("/proc/self/exe", v.data());
    std::fprintf(stderr, "tamberin-play: cannot start again: %s\n", std::strerror(errno));
}
