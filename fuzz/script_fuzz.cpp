// Any bytes as a compiled script: OpenScript refuses it or the machine runs up to 2,000
// frames of it on the headless backend, with clicks and keys now and then so pages, choices
// and waits move on. Faults the script makes are reported; none may crash or touch memory
// outside. Each input runs twice, on the plain interpreter and on the translated form, from
// the same start; after every frame both must hold the same registers, position, state and
// code bytes, or the target stops.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "graphics/Screen.h"
#include "platform/Random.h"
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

// What the two machines must agree on after a frame.
std::string FrameState(CScript& s)
{
    std::string out;
    for (int r = 0; r < 16; ++r) {
        int32_t v = s.Register(r);
        out.append(reinterpret_cast<const char*>(&v), 4);
    }
    const int32_t fields[] = {static_cast<int32_t>(s.Pc()), s.CurrentBlock(), s.Substate(), s.Result(),
                              s.Halted() ? 1 : 0, s.Ended() ? 1 : 0, s.Frames().Count()};
    out.append(reinterpret_cast<const char*>(fields), sizeof fields);
    if (s.Code()) {
        out.append(reinterpret_cast<const char*>(s.Code()), s.CodeSize());
    }
    if (s.GlobalArea()) {
        out.append(reinterpret_cast<const char*>(s.GlobalArea()), s.GlobalSize());
    }
    return out;
}

std::vector<std::string> Run(const std::string& path, bool threaded)
{
    CScript::SetThreadedCode(threaded);
    // the story's process-wide state starts alike for both machines
    delete g_screen;
    delete g_saveData;
    g_screen = new CScreen;
    g_saveData = new CSaveData;
    SeedRandom(1);
    ResetScriptDeck();
    g_sceneReplayValue = 0;
    std::vector<std::string> frames;
    CScript script;
    if (!script.OpenScript(path.c_str())) {
        return frames;
    }
    // a story that only computes spends a whole frame's budget each frame: each frame must
    // still return, but 2,000 of them would outlast the run
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < 2000 && !script.Ended(); ++frame) {
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(2))
            break;
        Drive(script, frame);
        script.Update();
        frames.push_back(FrameState(script));
        CPlatform::Get().Sleep(16);
    }
    CPixelSurface target(640, 480, CPixelFormat::FromDepth(32));
    script.Draw(&target);
    return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CFuzzWorld& w = FuzzWorld();
    const std::string path = w.Game() + "main.sct";
    if (!WriteBytes(path, AsText(data, size)))
        return 0;
    const std::vector<std::string> plain = Run(path, false);
    const std::vector<std::string> threaded = Run(path, true);
    for (size_t i = 0; i < plain.size() && i < threaded.size(); ++i) {
        if (plain[i] != threaded[i]) {
            std::fprintf(stderr, "the translated form differs from the plain machine after frame %zu\n", i);
            std::abort();
        }
    }
    return 0;
}
