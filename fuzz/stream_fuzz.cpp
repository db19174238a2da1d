// Any bytes as streamed music (a WAVE or Ogg member, optionally with the first half as its
// intro): the stream controller builds its ring and refills it for two seconds of virtual
// time, a step a period as its worker would, with volume changes between steps, then stops.
// The target runs the steps itself (owner stepping): a thread started per input and a
// hand-over to it per step cost more than the decoding. One input in sixteen (by its first
// byte) plays with the real worker thread, so that path stays fuzzed too.
#include <cstdlib>
#include <memory>

#include "fuzz/FuzzSupport.h"
#include "resource/ArcFile.h"
#include "resource/ArcWriter.h"
#include "sound/DSoundCtrl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CFuzzWorld& w = FuzzWorld();
    static CDSoundCtrl* ds = [] {
        auto* d = new CDSoundCtrl;
        if (d->Create(nullptr) != 1)
            std::abort();
        return d;
    }();
    if (size < 1)
        return 0;
    const bool withIntro = data[0] & 1;
    const int loop = (data[0] >> 1) & 1;
    const bool worker = (data[0] & 0x3c) == 0x3c;
    CThreadCtrl::SetOwnerStepping(!worker);
    const uint8_t* body = data + 1;
    const size_t bodySize = size - 1;
    CArcWriter writer;
    writer.Add("bgm", AsText(body, bodySize));
    writer.Add("bgm_i", AsText(body, bodySize / 2));
    const std::string path = w.Game() + "bgm.arc";
    if (!writer.Write(path))
        return 0;
    CArcFile arc;
    if (!arc.Open(path.c_str()))
        std::abort();
    uint32_t ms = 0, is = 0;
    std::unique_ptr<CArcStream> m(arc.OpenMember("bgm", &ms));
    std::unique_ptr<CArcStream> i(withIntro ? arc.OpenMember("bgm_i", &is) : nullptr);
    if (!m)
        return 0;
    const int slot = ds->LoadSound(m.get(), ms, i.get(), is);
    if (slot < 0)
        return 0;
    CDSoundBufferCtrlBase* c = ds->Controller(slot);
    // the worker wakes every 25 ms, so that the stop waits for it at most 25 hand-overs
    if (worker && c)
        c->SetPeriod(25);
    if (ds->Play(slot, loop) == 1) {
        // the ring's two seconds: every segment refilled once, the end of a short piece (and the
        // rewind of a looping one) reached; the worker's inputs take half a second
        for (int t = 0; t < (worker ? 2 : 8) && (worker || (c && c->OwnerStep() == 1)); ++t) {
            CPlatform::Get().Sleep(kStreamPeriodMs);
            if (t == 1 || t == 4)
                ds->ApplyVolume(slot, -700 * t);
        }
        ds->Stop(slot);
    }
    ds->DeleteSound(slot);
    return 0;
}
