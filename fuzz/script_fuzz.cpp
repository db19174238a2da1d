// Any bytes as a compiled script: OpenScript refuses it or the machine runs 2,000 frames of
// it on the headless backend, with clicks and keys now and then so pages, choices and waits
// move on. Faults the script makes are reported; none may crash or touch memory outside.
#include <chrono>
#include <memory>

#include "fuzz/FuzzSupport.h"
#include "graphics/Screen.h"
#include "platform/Types.h"
#include "save/SaveData.h"
#include "script/Script.h"

namespace {

void Drive(CScript& script, int frame)
{
    switch (frame % 97) {
    case 10: script.OnLButtonDown(300, 400); break;
    case 11: script.OnLButtonUp(300, 400); break;
    case 40: script.OnKeyDown(13); break;
    case 41: script.OnKeyUp(13); break;
    case 60: script.OnWheelUp(); break;
    case 70: script.OnWheelDown(); break;
    case 80: script.OnMouseMove(320, 240); break;
    case 90: script.OnRButtonDown(); break;
    default: break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CFuzzWorld& w = FuzzWorld();
    static CScreen* screen = new CScreen;
    static CSaveData* save = new CSaveData;
    g_screen = screen;
    g_saveData = save;
    const std::string path = w.Game() + "main.sct";
    if (!WriteBytes(path, AsText(data, size)))
        return 0;
    {
        CScript script;
        if (script.OpenScript(path.c_str())) {
            // a story that only computes spends a whole jump budget per frame: each frame
            // must still return, but 2,000 of them would outlast the run
            const auto start = std::chrono::steady_clock::now();
            for (int frame = 0; frame < 2000 && !script.Ended(); ++frame) {
                if (std::chrono::steady_clock::now() - start > std::chrono::seconds(3))
                    break;
                Drive(script, frame);
                script.Update();
                CPlatform::Get().Sleep(16);
            }
            CPixelSurface target(640, 480, CPixelFormat::FromDepth(32));
            script.Draw(&target);
        }
    }
    return 0;
}
