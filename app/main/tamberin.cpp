// The game. It takes no command-line options: everything comes from the settings file.
#include "app/Program.h"
#include "app/ReportError.h"
#include "platform/Files.h"
#include "platform/sdl/SdlPlatform.h"

int main()
{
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
    CPlatform::Set(&platform);
    int code = RunProgram();
    CPlatform::Set(nullptr);
    return code;
}
