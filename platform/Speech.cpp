/*
 * Turns Shift-JIS text into speech by a path fixed at build time. With espeak-ng, SpeakToWave
 * takes the runs from SpeechParts, synthesises them in order, gathers the samples through Collect
 * into one buffer and wraps that as a WAVE image. In an Emscripten build without it, the text goes
 * to functions on the page's Module object instead; elsewhere both ways report false. The
 * synthesiser's state sits in globals without a lock.
 */
#include "platform/Speech.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/Audio.h"
#include "platform/Encoding.h"

#if TB_HAVE_ESPEAK
#include <espeak-ng/speak_lib.h>
#elif defined(__EMSCRIPTEN__)
#include <emscripten.h>
#endif

namespace {
// Low byte first, as RIFF wants whatever the machine's own order: 0x1234 is written as 34 12.
void Put16(std::string& s, uint32_t v)
{
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& s, uint32_t v)
{
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

[[maybe_unused]] std::string Wave(const std::vector<int16_t>& pcm, int rate)
{
    std::string w = "RIFF";
    uint32_t bytes = static_cast<uint32_t>(pcm.size() * 2);
    // The size counts what follows this field: 4 for WAVE, 24 for the format chunk, 8 for the data
    // header, then the samples. 1000 samples give 2000 bytes, so 2036.
    Put32(w, 36 + bytes);
    w += "WAVEfmt ";
    Put32(w, 16);
    Put16(w, 1);   // PCM
    Put16(w, 1);   // mono
    Put32(w, static_cast<uint32_t>(rate));
    Put32(w, static_cast<uint32_t>(rate) * 2);
    Put16(w, 2);
    Put16(w, 16);
    w += "data";
    Put32(w, bytes);
    size_t at = w.size();
    w.resize(at + bytes);
    std::memcpy(&w[at], pcm.data(), bytes);
    return w;
}

#if TB_HAVE_ESPEAK
std::vector<int16_t>* g_collect = nullptr;

int Collect(short* samples, int count, espeak_EVENT*)
{
    // espeak-ng marks the end of a synthesis with a null sample pointer; returning 0 lets it carry
    // on.
    if (samples && count > 0 && g_collect)
        g_collect->insert(g_collect->end(), samples, samples + count);
    return 0;
}

// 0 until the first use; -1 when the synthesiser or its Japanese voice is missing.
int g_rate = 0;
bool g_english = false;   // an English voice for the Latin runs

bool Ready()
{
    // Set up once: a failure leaves -1, so later calls return false without trying again.
    if (g_rate == 0) {
        int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
        if (rate <= 0 || espeak_SetVoiceByName("ja") != EE_OK) {
            g_rate = -1;
            return false;
        }
        espeak_SetSynthCallback(Collect);
        g_english = espeak_SetVoiceByName("en") == EE_OK;
        espeak_SetParameter(espeakRATE, 190, 0);
        g_rate = rate;
    }
    return g_rate > 0;
}
#endif
}  // namespace

std::vector<SpeechRun> SpeechParts(const std::string& sjisText)
{
    std::vector<SpeechRun> parts;
    for (SpeechRun& r : SplitLatinRuns(SjisToUtf8(sjisText))) {
        if (!r.latin)
            r.utf8 = KanaReading(r.utf8);
        // Tested after the kana conversion, so a run whose reading comes out blank is dropped too.
        if (r.utf8.find_first_not_of(" \t\r\n") != std::string::npos)
            parts.push_back(std::move(r));
    }
    return parts;
}

#if !TB_HAVE_ESPEAK && defined(__EMSCRIPTEN__)
bool SpeechBySystem() { return true; }
// the browser's own speech synthesis speaks it, on the page's thread (speechSynthesis exists
// there only). The browser's Japanese voices read kanji themselves.
bool SpeakBySystem(const std::string& sjisText, int32_t hundredthsDb)
{
    std::string utf8 = SjisToUtf8(sjisText);
    if (utf8.find_first_not_of(" \t\r\n") == std::string::npos)
        return false;
    const double gain = AudioGainQ16(hundredthsDb) / 65536.0;
    // Blocks until the page's thread has run it, so the pointer into utf8 stays valid; a page
    // without tbSpeak gives false.
    return MAIN_THREAD_EM_ASM_INT({ return Module.tbSpeak ? Module.tbSpeak(UTF8ToString($0), $1) : 0; },
                                  utf8.c_str(), gain) != 0;
}
bool SystemSpeaking()
{
    return MAIN_THREAD_EM_ASM_INT({ return Module.tbSpeaking ? Module.tbSpeaking() : 0; }) != 0;
}
void StopSystemSpeech()
{
    MAIN_THREAD_EM_ASM({ if (Module.tbSpeakCancel) Module.tbSpeakCancel(); });
}
#else
bool SpeechBySystem() { return false; }
bool SpeakBySystem(const std::string&, int32_t) { return false; }
bool SystemSpeaking() { return false; }
void StopSystemSpeech() {}
#endif

bool SpeakToWave(const std::string& sjisText, std::string& wave)
{
#if TB_HAVE_ESPEAK
    std::vector<SpeechRun> parts = SpeechParts(sjisText);
    // Blank text returns before Ready, so it never starts the synthesiser.
    if (parts.empty() || !Ready())
        return false;
    std::vector<int16_t> pcm;
    g_collect = &pcm;
    bool ok = true;
    for (const SpeechRun& r : parts) {
        espeak_SetVoiceByName(r.latin && g_english ? "en" : "ja");
        espeak_SetParameter(espeakRATE, 190, 0);
        // The call stands left of ok, so later runs are still spoken after one fails; the length
        // includes the closing zero.
        ok = espeak_Synth(r.utf8.c_str(), r.utf8.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr) == EE_OK && ok;
        espeak_Synchronize();
    }
    g_collect = nullptr;
    // On failure wave keeps its old contents.
    if (!ok || pcm.empty())
        return false;
    wave = Wave(pcm, g_rate);
    return true;
#else
    (void)sjisText;
    (void)wave;
    return false;
#endif
}
