// Any bytes as each save file the program reads: a read-marks table, a slot file (read by
// ReadSlot and, where it reads, loaded into an opened script, which then runs 50 frames), and
// the system record with the read marks behind it (as it is, and with its checksum made right
// so the contents are used).
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/FuzzStory.h"
#include "fuzz/FuzzSupport.h"
#include "kit/story/StoryCompiler.h"
#include "save/SaveData.h"
#include "script/Script.h"
#include "script/ScriptSave.h"

namespace {

std::string FuzzScriptPath()
{
    // The initialiser runs on the first call only, so the story is compiled and written once per
    // process and later inputs reuse main.sct.
    static std::string path = [] {
        StoryCompileResult r = CompileStory("fuzz.story", kFuzzStory);
        if (!r.ok)
            std::abort();
        std::string p = FuzzWorld().Game() + "main.sct";
        WriteBytes(p, std::string(r.script.begin(), r.script.end()));
        return p;
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // a slot's story that computes without a command is stopped after 128 KiB, not 2 MiB
    CScript::SetClockCheckBytes(uint64_t(1) << 16);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CFuzzWorld& w = FuzzWorld();
    const std::string script = FuzzScriptPath();
    const std::string_view bytes = AsText(data, size);

    CReadMarks marks;
    if (CSaveData::ParseReadMarks(data, size, marks)) {
        std::vector<uint8_t> again = CSaveData::SerializeReadMarks(marks);
        CReadMarks back;
        if (!CSaveData::ParseReadMarks(again.data(), again.size(), back) || back.blocks.size() != marks.blocks.size())
            std::abort();
    }

    std::remove((w.Save() + "data00.sav").c_str());
    CSaveData save;
    g_saveData = &save;
    WriteBytes(w.Save() + CSaveData::SlotFileName(2), bytes);
    std::vector<uint8_t> state, record;
    const bool readable = save.ReadSlot(2, state, record);
    if (readable && state.size() != size_t(kSlotStateSize))
        std::abort();
    // a slot ReadSlot refuses is refused by LoadScriptSlot before it touches the script: the
    // script (two message windows, the costliest part of an input) is built for the others only
    if (readable) {
        CScript s;
        if (s.OpenScript(script.c_str()) && LoadScriptSlot(s, 2)) {
            // the 3.2 s of story time 200 frames of 16 ms gave, in 50 frames
            for (int frame = 0; frame < 50 && !s.Ended(); ++frame) {
                s.Update();
                if (frame % 5 == 2) {
                    s.OnLButtonDown(300, 400);
                    s.OnLButtonUp(300, 400);
                }
                CPlatform::Get().Sleep(64);
            }
        }
    }
    // the load screen's test of all 31 slots, where only slot 2 exists: it would take a third
    // of the run on every input, so an eighth of the inputs take it
    if (size % 8 == 0) {
        int used[kSlotCount];
        save.SlotsInUse(used);
    }
    g_saveData = nullptr;

    for (int fixed = 0; fixed < 2; ++fixed) {
        std::string sys(bytes);
        if (fixed) {
            if (sys.size() < size_t(kSystemRecordSize))
                break;
            CSystemRecord r;
            std::memcpy(&r, sys.data(), sizeof r);
            r.checksum = CSaveData::Checksum(r);
            std::memcpy(sys.data(), &r, sizeof r);
        }
        WriteBytes(w.Save() + "data00.sav", sys);
        CSaveData loaded;
        if (CReadMarks* m = loaded.ReadMarks()) {
            for (CReadMarkBlock& b : m->blocks)
                if (b.packed.size() != size_t(b.markCount) * 5)
                    std::abort();
        }
        if (std::strlen(loaded.FamilyName()) > 12 || std::strlen(loaded.GivenName()) > 12)
            std::abort();
    }
    return 0;
}
