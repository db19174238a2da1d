// Any bytes as streamed music (a WAVE or Ogg member, optionally with the first half as its
// intro): the stream controller builds its ring, the worker refills it on virtual time, and a
// stop may come in the middle of a refill.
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
    if (ds->Play(slot, loop) == 1) {
        // 120 ms of virtual time in six steps: each step waits for the refill worker (one
        // refill every 25 ms), so steps of 1 ms spent the run handing over between threads
        for (int t = 0; t < 6; ++t) {
            CPlatform::Get().Sleep(20);
            if (t == 1 || t == 4)
                ds->ApplyVolume(slot, -700 * t);
        }
        ds->Stop(slot);
    }
    ds->DeleteSound(slot);
    return 0;
}
