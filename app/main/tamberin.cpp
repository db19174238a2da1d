// The game. Its settings file says everything: the only command-line options are --help and
// --version, answered before anything opens.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/Program.h"
#include "app/ReportError.h"
#include "platform/Files.h"
#include "platform/sdl/SdlPlatform.h"

namespace {

const char kUsage[] =
    "usage: tamberin [--help | --version]\n"
    "A visual novel game. It takes no other options: its settings file\n"
    "($XDG_CONFIG_HOME/ID/Tamberin.ini, ID the game's id: tamberin for the demo) says everything.\n"
    "TAMBERIN_TRACE=FILE writes the program's trace (start-up times, the story commands it runs) to FILE.\n";

int Run(int argc, char** argv)
{
    if (argc > 1) {
        if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (!std::strcmp(argv[1], "--version")) {
            std::puts("tamberin " TB_VERSION);
            return 0;
        }
        std::fprintf(stderr, "tamberin: %s '%s'\n%s", argv[1][0] == '-' ? "unknown option" : "unexpected argument",
                     argv[1], kUsage);
        return 2;
    }
    // a second instance of the same game ends at once, before it opens anything
    CFileSystem files;
    const CGameManifest game = IdentifyGame(files);
    if (!game.badId && !AcquireInstanceLock(InstanceLockDir(files.ConfigDir(), game.id), "Tamberin"))
        return 0;
    CSdlPlatform platform;
    if (!platform.Ok()) {
        // the report goes into the log of this game's data folder, found through its own settings
        platform.Files().SetGameId(game.id);
        CPlatform::Set(&platform);
        ReportStartupFailure("cannot open the game window: no usable display (" + platform.InitError() + ")",
                             kCheckDisplay);
        CPlatform::Set(nullptr);
        return 1;
    }
    if (const char* trace = std::getenv("TAMBERIN_TRACE"); trace && *trace)
        platform.SetTraceFile(trace);
    CPlatform::Set(&platform);
    // caught while the platform stands, so the report can reach the data folder's log
    int code = RunGuarded(RunProgram);
    CPlatform::Set(nullptr);
    return code;
}

}  // namespace

int main(int argc, char** argv)
{
    return RunGuarded([&] { return Run(argc, argv); });
}
