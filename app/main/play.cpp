// tamberin-play: runs the real program on the headless backend (or in a real window) with a
// script of timed input, writing screenshots, a trace and captured audio.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/Program.h"
#include "app/ReportError.h"
#include "app/main/StoryPreview.h"
#include "platform/Audio.h"
#include "platform/Files.h"
#include "platform/headless/HeadlessPlatform.h"
#include "platform/sdl/SdlPlatform.h"

// The usage, on standard output when asked for (--help), else on standard error after the fault.
static int Usage(FILE* out = stderr)
{
    std::fprintf(out,
                 "usage: tamberin-play [--window | --rest-like-a-window] [--data DIR] [--config DIR] [--save DIR]\n"
                 "                     [--depth 15|16|24|32]\n"
                 "                     [--input FILE] [--out DIR] [--audio FILE.wav] [--trace FILE]\n"
                 "                     [--disc DIR:LABEL] [--story SRC.story [--block NAME] [--watch]]\n"
                 "       tamberin-play --help | --version\n"
                 "exit codes: 0 the script's quit, 1 the script ran out, 2 bad options or script,\n"
                 "            3 the program ended before the script\n");
    return out == stdout ? 0 : 2;
}

// the options that take a value
static const std::string kValued =
    " --story --block --data --config --save --input --out --audio --trace --disc --depth ";

static int BadOption(const char* what, const std::string& option)
{
    std::fprintf(stderr, "tamberin-play: %s '%s'\n", what, option.c_str());
    return Usage();
}

// Exit codes that say how the run ended.
enum { EXIT_QUIT = 0, EXIT_SCRIPT_END = 1, EXIT_USAGE = 2, EXIT_PROGRAM_ENDED = 3 };

std::string g_playAudioPath;   // read by the audio device when it is created

static int Play(int argc, char** argv)
{
    bool window = false, watch = false, restLikeAWindow = false;
    std::string data, config, save, input, out, audio, trace, story, block;
    std::vector<CFileSystem::Disc> discs;
    bool haveDiscs = false;
    int depth = 32;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string& dst) {
            if (i + 1 >= argc)
                return false;
            dst = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h")
            return Usage(stdout);
        if (a == "--version") {
            std::puts("tamberin-play " TB_VERSION);
            return 0;
        }
        if (a == "--window")
            window = true;
        else if (a == "--rest-like-a-window")
            restLikeAWindow = true;
        else if (a == "--watch")
            watch = true;
        else if (a == "--story" && value(story)) {
        } else if (a == "--block" && value(block)) {
        } else if (a == "--data" && value(data)) {
        } else if (a == "--config" && value(config)) {
        } else if (a == "--save" && value(save)) {
        } else if (a == "--input" && value(input)) {
        } else if (a == "--out" && value(out)) {
        } else if (a == "--audio" && value(audio)) {
        } else if (a == "--trace" && value(trace)) {
        } else if (a == "--disc" && value(v)) {
            size_t colon = v.rfind(':');
            if (colon == std::string::npos)
                return BadOption("--disc wants DIR:LABEL, not", v);
            discs.push_back({WithSlash(v.substr(0, colon)), v.substr(colon + 1)});
            haveDiscs = true;
        } else if (a == "--depth" && value(v)) {
            depth = std::atoi(v.c_str());
            if (depth != 15 && depth != 16 && depth != 24 && depth != 32)
                return BadOption("--depth is 15, 16, 24 or 32, not", v);
        } else if (i + 1 >= argc && kValued.find(" " + a + " ") != std::string::npos) {
            return BadOption("a value is missing after", a);
        } else {
            return BadOption(a[0] == '-' ? "unknown option" : "unexpected argument", a);
        }
    }
    if (story.empty() && (watch || !block.empty())) {
        std::fprintf(stderr, "tamberin-play: --block and --watch go with --story\n");
        return Usage();
    }
    CInputScript script;
    std::string err;
    if (!input.empty() && !script.Load(input, &err)) {
        std::fprintf(stderr, "tamberin-play: %s\n", err.c_str());
        return EXIT_USAGE;
    }
    g_playAudioPath = audio;

    std::unique_ptr<CPlatform> platform;
    CSdlPlatform* sdl = nullptr;
    CHeadlessPlatform* headless = nullptr;
    std::function<void()>* watched = nullptr;
    if (window) {
        auto p = std::make_unique<CWatchedPlatform<CSdlPlatform>>();
        watched = &p->onPass;
        platform = std::move(p);
        sdl = static_cast<CSdlPlatform*>(platform.get());
        if (!sdl->Ok()) {
            std::fprintf(stderr, "tamberin-play: no window system available\n");
            return EXIT_USAGE;
        }
    } else {
        auto p = std::make_unique<CWatchedPlatform<CHeadlessPlatform>>(depth);
        watched = &p->onPass;
        platform = std::move(p);
        headless = static_cast<CHeadlessPlatform*>(platform.get());
        headless->RestLikeAWindow(restLikeAWindow);
    }
    // the settings file records these paths: keep them absolute, whatever the caller's directory
    auto absolute = [](std::string& p) {
        if (!p.empty())
            p = std::filesystem::absolute(p).lexically_normal().string();
    };
    for (std::string* p : {&data, &config, &save, &out})
        absolute(*p);
    CFileSystem& fs = platform->Files();
    // a story preview runs on a copy of the data folder with the story compiled into it
    std::unique_ptr<CStoryPreview> preview;
    if (!story.empty()) {
        preview = std::make_unique<CStoryPreview>(story, block);
        if (!preview->Prepare(data.empty() ? fs.GameDataDir() : data))
            return EXIT_USAGE;
        while (!preview->Compile(true)) {
            if (!watch)
                return EXIT_USAGE;
            while (!preview->Changed())
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    }
    if (!data.empty()) {
        fs.SetProgramDir(data);
        // the folder named is the one played, whatever a settings file says (a preview plays
        // its own copy of it)
        if (!preview)
            fs.SetGivenDataDir(data);
    }
    if (!config.empty())
        fs.SetConfigDir(config);
    if (!save.empty())
        fs.SetDefaultSaveDir(save);
    if (haveDiscs)
        fs.SetOpticalDiscs(discs);
    if (!trace.empty())
        platform->SetTraceFile(trace);
    if (!out.empty())
        fs.MakeDirs(out);
    if (!audio.empty()) {
        CAudioDevice* dev = platform->Audio();
        if (!dev || !dev->StartCapture(audio))
            std::fprintf(stderr, "tamberin-play: cannot capture audio to %s\n", audio.c_str());
    }

    bool scripted = !input.empty();
    auto driver = std::make_unique<CScriptedInput>(script, out);
    CScriptedInput* drv = driver.get();
    if (scripted) {
        if (sdl)
            sdl->SetInput(std::move(driver));
        else
            headless->SetInput(std::move(driver));
    }
    CPlatform::Set(platform.get());
    std::string restartAt;
    bool restart = false;
    auto last = std::chrono::steady_clock::now();   // the watch looks at the files 4 times a second
    if (preview) {
        preview->WriteSettings(fs, config, save);
        SetStartInStory(true);
        // the window's own backend closes on a termination signal; without one the preview
        // closes the same way, so that its temporary folder goes with it
        if (headless)
            CatchTerminationSignals();
        *watched = [&] {
            if (TerminationAsked()) {
                platform->Window().Post(WM_CLOSE, 0, 1);
                return;
            }
            auto now = std::chrono::steady_clock::now();
            if (!watch || restart || now - last < std::chrono::milliseconds(250))
                return;
            last = now;
            // a failed compile leaves the running story alone; its messages are on stderr
            if (!preview->Changed() || !preview->Compile(false))
                return;
            // a block the new version no longer has gives way to where the run began
            restartAt = CurrentStoryBlock();
            if (restartAt.empty() || restartAt == CStoryPreview::EntryBlock() || !preview->HasBlock(restartAt))
                restartAt = block;
            restart = true;
            platform->Window().Post(WM_CLOSE, 0, 1);
        };
    }
    // caught while the platform stands, so the report can reach the data folder's log
    RunGuarded(RunProgram, EXIT_PROGRAM_ENDED);
    CPlatform::Set(nullptr);
    if (restart) {
        std::fprintf(stderr, "tamberin-play: the story changed: starting again%s%s\n",
                     restartAt.empty() ? "" : " at block ", restartAt.c_str());
        *watched = nullptr;
        driver.reset();
        platform.reset();
        preview.reset();
        StartAgainAt(argc, argv, restartAt);
        return EXIT_USAGE;
    }
    if (!scripted)
        return EXIT_PROGRAM_ENDED;
    switch (drv->State()) {
    case CScriptedInput::QuitCommand:
        return EXIT_QUIT;
    case CScriptedInput::ScriptEnded:
        return EXIT_SCRIPT_END;
    case CScriptedInput::Failed:
        std::fprintf(stderr, "tamberin-play: %s\n", drv->Error().c_str());
        return EXIT_USAGE;
    default:
        return EXIT_PROGRAM_ENDED;
    }
}

int main(int argc, char** argv)
{
    return RunGuarded([&] { return Play(argc, argv); }, EXIT_PROGRAM_ENDED);
}
