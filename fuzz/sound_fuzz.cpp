// Any bytes as a sound member in the middle of an archive: the RIFF WAVE parser and the Ogg
// Vorbis reader over a bounded region, then the static controllers load it whole and play it
// for a moment. Nothing is read outside the member; a bad member is refused with a trace.
#include <cstdlib>
#include <memory>

#include "fuzz/FuzzSupport.h"
#include "resource/ArcFile.h"
#include "resource/ArcWriter.h"
#include "sound/DSoundCtrl.h"
#include "sound/FileRegion.h"
#include "sound/OggSource.h"
#include "sound/RiffParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CFuzzWorld& w = FuzzWorld();
    static CDSoundCtrl* ds = [] {
        auto* d = new CDSoundCtrl;
        if (d->Create(nullptr) != 1)
            std::abort();
        return d;
    }();
    CArcWriter writer;
    writer.Add("a_before", std::string(300, 'R'));
    writer.Add("se", AsText(data, size));
    writer.Add("z_after", "RIFF\x10\0\0\0WAVEdata\x04\0\0\0abcd");
    const std::string path = w.Game() + "se.arc";
    if (!writer.Write(path))
        return 0;
    CArcFile arc;
    if (!arc.Open(path.c_str()))
        std::abort();
    uint32_t memberSize = 0;
    {
        std::unique_ptr<CArcStream> s(arc.OpenMember("se", &memberSize));
        CFileRegion region;
        if (s && region.Attach(s.get(), memberSize)) {
            RiffInfo info;
            if (ParseRiffWave(region, info, "fuzz") &&
                (info.dataStart < 0 || info.dataEnd < info.dataStart || info.dataEnd > int64_t(memberSize)))
                std::abort();
        }
        std::unique_ptr<CArcStream> s2(arc.OpenMember("se", &memberSize));
        CFileRegion region2;
        if (s2 && region2.Attach(s2.get(), memberSize)) {
            WaveFormatEx format;
            int64_t bytes = 0;
            ReadOggInfo(region2, format, bytes);
        }
    }
    std::unique_ptr<CArcStream> s(arc.OpenMember("se", &memberSize));
    if (!s)
        return 0;
    const int slot = ds->LoadSound(s.get(), memberSize);
    if (slot >= 0) {
        ds->Play(slot, size & 1);
        ds->ApplyVolume(slot, -500);
        for (int i = 0; i < 20; ++i)
            CPlatform::Get().Sleep(5);
        ds->IsPlaying(slot);
        ds->Stop(slot);
        ds->DeleteSound(slot);
    }
    return 0;
}
