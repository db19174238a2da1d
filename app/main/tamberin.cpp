// The game. It takes no command-line options: everything comes from the settings file.
#include "app/Program.h"
#include "platform/sdl/SdlPlatform.h"

int main()
{
    CSdlPlatform platform;
    if (!platform.Ok())
        return 0;
    CPlatform::Set(&platform);
    int code = RunProgram();
    CPlatform::Set(nullptr);
    return code;
}
