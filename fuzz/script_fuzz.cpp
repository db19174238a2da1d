// Any bytes as a compiled script: OpenScript refuses it or the machine runs up to 64
// frames of it on the headless backend, with clicks and keys now and then so pages, choices
// and waits move on. Faults the script makes are reported; none may crash or touch memory
// outside. Each input runs on the translated form (the desktop's machine) for all its frames
// and on the plain interpreter, from the same start, for the first 16; over those both must
// hold the same registers, position and state after every frame, and every 2nd frame and at
// the 16th the same code and global bytes, or the target stops.
#include <chrono>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <functional>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "graphics/Screen.h"
#include "platform/Random.h"
#include "platform/Types.h"
#include "save/SaveData.h"
#include "script/Script.h"

namespace {

// 64 frames of 500 ms: the half minute of story time 2,000 frames of 16 ms gave, at a
// thirtieth of the frames (and of the text drawn for them); waits, text, fades and
// transitions still pass through their steps.
constexpr int kFrames = 64;
constexpr uint32_t kFrameMs = 500;
// The work clock read every 64 KiB of instructions, not every MiB: a story computing without
// a command is stopped after 128 KiB a machine (two slices), where it took most of the run
constexpr uint64_t kClockCheckBytes = uint64_t(1) << 16;
// The plain interpreter runs the first 16 frames beside it: a difference between the two forms
// shows in the frames after the code that makes it, and the rest of the story would only run
// the commands (one code for both) a second time.
constexpr int kCompareFrames = 16;

// Input every 1.5 s of story time: a click, Enter, the mouse, now and then the right button;
// the backlog (which redraws a whole page each way) on every fourth round.
void Drive(CScript& script, int frame)
{
    const int round = frame / 3;
    switch (frame % 3) {
    case 0:
        script.OnLButtonDown(300, 400);
        script.OnLButtonUp(300, 400);
        break;
    case 1:
        script.OnKeyDown(13);
        script.OnKeyUp(13);
        if (round % 4 == 1)
            script.OnWheelUp();
        break;
    case 2:
        script.OnMouseMove(320, 240);
        if (round % 4 == 1)
            script.OnWheelDown();
        if (round % 4 == 3)
            script.OnRButtonDown();
        break;
    default: break;
    }
}

// What the two machines must agree on after a frame: registers, position and state always;
// the code and global bytes (as a hash of each, the library's own, so that hashing does not
// cost more than running) every 2nd frame and at the end, which finds a difference in memory
// at most a frame late.
std::string FrameState(CScript& s, bool withMemory)
{
    std::string out;
    for (int r = 0; r < 16; ++r) {
        int32_t v = s.Register(r);
        out.append(reinterpret_cast<const char*>(&v), 4);
    }
    const int32_t fields[] = {static_cast<int32_t>(s.Pc()), s.CurrentBlock(), s.Substate(), s.Result(),
                              s.Halted() ? 1 : 0, s.Ended() ? 1 : 0, s.Frames().Count()};
    out.append(reinterpret_cast<const char*>(fields), sizeof fields);
    if (withMemory) {
        const size_t hashes[] = {
            s.Code() ? std::hash<std::string_view>()(
                           std::string_view(reinterpret_cast<const char*>(s.Code()), s.CodeSize()))
                     : 0,
            s.GlobalArea() ? std::hash<std::string_view>()(
                                 std::string_view(reinterpret_cast<const char*>(s.GlobalArea()), s.GlobalSize()))
                           : 0,
            s.CodeSize(), s.GlobalSize()};
        out.append(reinterpret_cast<const char*>(hashes), sizeof hashes);
    }
    return out;
}

// The state as loaded, after each frame and, for a run of all kFrames, after the last frame
// drawn; empty when the script is refused.
std::vector<std::string> Run(const std::string& path, bool threaded, int maxFrames)
{
    CScript::SetThreadedCode(threaded);
    // the story's process-wide state starts alike for both machines: the save data and its folder
    // too, which would otherwise hand the last run's record and slots on to this one
    delete g_screen;
    // the folder stays; what the last machine wrote in it (a slot, the record) goes: one listing,
    // usually of nothing
    std::error_code ec;
    std::vector<std::filesystem::path> written;
    for (std::filesystem::directory_iterator it(FuzzWorld().Save(), ec), end; !ec && it != end; it.increment(ec))
        written.push_back(it->path());
    for (const auto& p : written)
        std::filesystem::remove_all(p, ec);
    g_screen = new CScreen;
    // the save data as a fresh one reads from the empty folder, made once and copied in: building
    // it looks for its files each time, and deleting it writes them
    static const CSaveData* const fresh = new CSaveData;
    static CSaveData* const live = new CSaveData;
    *live = *fresh;
    g_saveData = live;
    SeedRandom(1);
    ResetScriptDeck();
    g_sceneReplayValue = 0;
    std::vector<std::string> frames;
    CScript script;
    if (!script.OpenScript(path.c_str())) {
        return frames;
    }
    frames.push_back(FrameState(script, true));   // as loaded
    // a story that only computes is stopped within a few frames (the work clock runs on); the
    // real clock still bounds what no budget catches
    const auto start = std::chrono::steady_clock::now();
    // a machine that faulted runs nothing any more: its last frame is compared, the rest would
    // only animate the window
    for (int frame = 0; frame < maxFrames && !script.Ended() && !script.Halted(); ++frame) {
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(2))
            break;
        Drive(script, frame);
        script.Update();
        frames.push_back(FrameState(script, frame % 2 == 1 || frame + 1 == maxFrames || script.Ended()));
        CPlatform::Get().Sleep(kFrameMs);
    }
    if (maxFrames < kFrames)
        return frames;
    static CPixelSurface target(640, 480, CPixelFormat::FromDepth(32));
    script.Draw(&target);
    frames.push_back(FrameState(script, true));
    return frames;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    CScript::SetClockCheckBytes(kClockCheckBytes);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CFuzzWorld& w = FuzzWorld();
    const std::string path = w.Game() + "main.sct";
    if (!WriteBytes(path, AsText(data, size)))
        return 0;
    const std::vector<std::string> plain = Run(path, false, kCompareFrames);
    // a script the loader refuses is refused alike whichever form would run it
    if (plain.empty())
        return 0;
    const std::vector<std::string> threaded = Run(path, true, kFrames);
    for (size_t i = 0; i < plain.size() && i < threaded.size(); ++i) {
        if (plain[i] != threaded[i]) {
            std::fprintf(stderr, "the translated form differs from the plain machine after frame %zu\n", i);
            std::abort();
        }
    }
    return 0;
}
