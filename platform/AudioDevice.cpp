// The mixer shared by both audio backends, the buffers it plays, and the WAV capture.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/Audio.h"

// Mixes playing sounds into 16-bit stereo and, while a capture is open, writes the same frames to
// a WAV file. Each buffer owns one voice; the core lists voices through weak references, and
// device and buffers share the core, so it lasts as long as its last user. Rendering is driven
// either by Mix, which passes an output block, or by SyncToClock, which passes none and renders as
// many frames as the clock has earned. Buffer calls that start, stop, move or retune a voice first
// sync, so time already passed is mixed with the old settings, and then take the core's mutex.
// SyncToClock locks that same non-recursive mutex, so it has to come before the caller's own lock.
WaveFormatEx MakePcmFormat(int channels, uint32_t rate, int bits)
{
    WaveFormatEx f;
    f.formatTag = kWaveFormatPcm;
    f.channels = static_cast<uint16_t>(channels);
    f.samplesPerSec = rate;
    // Computed before avgBytesPerSec, which reads it back: 2 channels of 16 bits give 4 bytes a
    // frame, and at 44100 Hz 176400 bytes a second.
    f.blockAlign = static_cast<uint16_t>(channels * bits / 8);
    f.avgBytesPerSec = rate * f.blockAlign;
    f.bitsPerSample = static_cast<uint16_t>(bits);
    f.extraSize = 0;
    return f;
}

// Turns hundredths of a decibel into a 16.16 factor where 65536 is full volume. For example -2000
// (-20 dB) gives 65536 * 10^-1, rounded to 6554. The minimum maps to exact zero so the mixer can
// skip the voice, and values above zero do not amplify.
int32_t AudioGainQ16(int32_t hundredthsDb)
{
    if (hundredthsDb <= kAudioVolumeMin)
        return 0;
    if (hundredthsDb >= 0)
        return 65536;
    return static_cast<int32_t>(std::lround(65536.0 * std::pow(10.0, hundredthsDb / 2000.0)));
}

// ---- shared state ----

struct CAudioVoice {
    std::vector<uint8_t> data;
    WaveFormatEx format;
    uint32_t frames = 0;      // whole blocks in data
    // Stays below frames << 32 whenever the voice has frames: the render paths wrap it or reset it
    // to 0, and SetCurrentPosition refuses to store more. They index data without another bounds
    // check, so new code that sets pos must keep this.
    uint64_t pos = 0;         // play position in source frames, 32.32 fixed point
    bool playing = false;
    bool looping = false;
    int32_t volume = 0;
    int32_t pan = 0;
    // Zero means the format's own sample rate; StepOf and GetFrequency both make that
    // substitution.
    uint32_t frequency = 0;
    // Derived from volume and pan by UpdateGain, which has to run after either changes; the render
    // code reads only these two.
    int32_t gainL = 65536, gainR = 65536;
    bool locked = false;
    // The extent of the current lock, split where it wraps past the end; Unlock checks the
    // caller's values against it and rescans it for silence.
    uint32_t lockOffset = 0, lockN1 = 0, lockN2 = 0;
    // every byte is silence (as a new buffer is): the mix only moves its cursor
    bool silent = true;

    // Pan only ever lowers the opposite side: a positive pan attenuates the left, a negative one
    // the right. With volume -600 and pan 600, both factors are 32846, so gainL is 16462 and gainR
    // stays 32846. The product is taken in 64 bits because 65536 * 65536 does not fit in 32.
    void UpdateGain()
    {
        int32_t g = AudioGainQ16(volume);
        int32_t l = pan > 0 ? AudioGainQ16(-pan) : 65536;
        int32_t r = pan < 0 ? AudioGainQ16(pan) : 65536;
        gainL = static_cast<int32_t>((int64_t(g) * l) >> 16);
        gainR = static_cast<int32_t>((int64_t(g) * r) >> 16);
    }
};

// Methods whose names end in Locked expect the caller to hold m; SyncToClock takes it itself.
class CAudioCore {
public:
    std::vector<std::shared_ptr<CAudioVoice>> audible;   // RenderLocked's list, kept to reuse
    std::mutex m;
    // Weak, so the list does not keep a destroyed buffer's sound alive; RenderLocked erases
    // expired entries as it walks.
    std::vector<std::weak_ptr<CAudioVoice>> voices;
    int rate = 44100;
    // headless: the clock the mix follows (null for a device that mixes in a callback)
    std::function<uint32_t()> clock;
    // Points into the owning device, whose destructor clears it because buffers can keep the core
    // alive longer.
    const CAudioFaults* faults = nullptr;
    uint32_t lastTicks = 0;
    bool clockStarted = false;
    uint64_t elapsedMs = 0;
    // Frames rendered on behalf of the clock, compared with the total elapsedMs calls for; Mix
    // does not touch it.
    uint64_t framesDone = 0;
    // capture
    FILE* capture = nullptr;
    // Kept after the capture closes, so the count can still be read; StartCapture resets it.
    uint64_t capturedFrames = 0;
    std::vector<int32_t> acc;
    std::vector<int16_t> chunk;

    void SyncToClock();       // headless: mix up to now (takes m)
    void RenderLocked(int16_t* out, int frames);
    void FinishCaptureLocked();
};

// Reads one source frame as a 16-bit-range pair, with mono copied to both sides. Eight-bit samples
// are unsigned around 128, so 192 becomes 64 << 8 = 16384.
template <int Bits, int Channels>
static inline void FetchFrame(const uint8_t* data, uint32_t idx, int32_t& l, int32_t& r)
{
    if constexpr (Bits == 16) {
        const uint8_t* p = data + size_t(idx) * 2 * Channels;
        l = static_cast<int16_t>(p[0] | (p[1] << 8));
        r = Channels == 2 ? static_cast<int16_t>(p[2] | (p[3] << 8)) : l;
    } else {
        const uint8_t* p = data + size_t(idx) * Channels;
        l = (int32_t(p[0]) - 128) << 8;
        r = Channels == 2 ? (int32_t(p[1]) - 128) << 8 : l;
    }
}

// Adds `frames` output frames of one voice to acc, advancing it; linear interpolation between
// neighbouring source frames (exact copies when the rates are equal).
template <int Bits, int Channels>
static void RenderVoice(CAudioVoice& v, int32_t* acc, int frames, uint64_t step)
{
    const uint8_t* d = v.data.data();
    // The caller must have ruled out zero frames, since the looping wrap below takes a remainder
    // by this value.
    const uint64_t end = uint64_t(v.frames) << 32;
    const int32_t gl = v.gainL, gr = v.gainR;
    for (int i = 0; i < frames; ++i) {
        uint32_t idx = static_cast<uint32_t>(v.pos >> 32);
        // Only the top 16 bits of the fraction are used as the blend weight: halfway (0x8000)
        // between samples 100 and 200 gives 150.
        uint32_t frac = static_cast<uint32_t>(v.pos >> 16) & 0xFFFF;
        int32_t l, r;
        FetchFrame<Bits, Channels>(d, idx, l, r);
        if (frac) {
            // The last frame blends towards frame 0 when looping, so the seam is smooth; otherwise
            // it blends with itself instead of reading past the data.
            uint32_t next = idx + 1 < v.frames ? idx + 1 : (v.looping ? 0 : idx);
            int32_t l1, r1;
            FetchFrame<Bits, Channels>(d, next, l1, r1);
            l += ((l1 - l) * int32_t(frac)) >> 16;
            r += ((r1 - r) * int32_t(frac)) >> 16;
        }
        acc[2 * i] += (l * gl) >> 16;
        acc[2 * i + 1] += (r * gr) >> 16;
        v.pos += step;
        if (v.pos >= end) {
            if (v.looping) {
                // The remainder keeps the overshoot, so the loop does not drift in pitch, and it
                // also copes with a step longer than the whole sound.
                v.pos %= end;
            } else {
                // Rewinds as it stops, so the next Play starts from the beginning. The rest of acc
                // is left as it was, which adds silence for this voice.
                v.playing = false;
                v.pos = 0;
                return;
            }
        }
    }
}

// Source frames per output frame in 32.32 fixed point: a 22050 Hz sound on a 44100 Hz output steps
// by 0x80000000, half a frame.
static uint64_t StepOf(const CAudioVoice& v, int outRate)
{
    uint64_t src = v.frequency ? v.frequency : v.format.samplesPerSec;
    return (src << 32) / uint64_t(outRate > 0 ? outRate : 44100);
}

// Moves a voice's cursor `frames` output frames on without reading it.
static void Advance(CAudioVoice& v, int frames, uint64_t step)
{
    uint64_t end = uint64_t(v.frames) << 32;
    // Widened to 128 bits because the step times a large frame count can exceed 64. The result
    // matches what RenderVoice reaches by adding the step frame by frame, so a voice can switch
    // between the two without jumping.
    unsigned __int128 np = (unsigned __int128)v.pos + (unsigned __int128)step * unsigned(frames);
    if (np >= end && !v.looping) {
        v.playing = false;
        v.pos = 0;
    } else {
        v.pos = static_cast<uint64_t>(np % end);
    }
}

// One 16-bit stereo voice at the output rate, written straight into the output: the same
// samples the summing path gives (one voice never leaves the 16-bit range), without the
// accumulator, the interpolation or the clipping pass.
static bool RendersDirect(const CAudioVoice& v, uint64_t step)
{
    // The fraction has to be zero as well as the step exact: a voice that played at another
    // frequency can be left between two source frames and then still needs interpolation.
    return v.format.bitsPerSample == 16 && v.format.channels == 2 && step == (uint64_t(1) << 32) &&
           (v.pos & 0xFFFFFFFFu) == 0;
}

static void RenderDirect(CAudioVoice& v, int16_t* out, int frames)
{
    const uint8_t* d = v.data.data();
    const int32_t gl = v.gainL, gr = v.gainR;
    uint32_t idx = static_cast<uint32_t>(v.pos >> 32);
    int i = 0;
    while (i < frames) {
        // Copies up to the end of the sound or of the request, whichever is nearer. A looping
        // sound of 1000 frames at 900, asked for 256, gives runs of 100 and 156 and ends at 156.
        // The subtraction relies on idx being below v.frames.
        uint32_t run = std::min<uint32_t>(uint32_t(frames - i), v.frames - idx);
        const uint8_t* p = d + size_t(idx) * 4;
        // Full gain on both sides leaves samples unchanged, so the bytes can be copied as they
        // are.
        if (gl == 65536 && gr == 65536) {
            std::memcpy(out + 2 * i, p, size_t(run) * 4);   // the file and the host are little-endian
        } else {
            for (uint32_t k = 0; k < run; ++k, p += 4) {
                int32_t l = static_cast<int16_t>(p[0] | (p[1] << 8));
                int32_t r = static_cast<int16_t>(p[2] | (p[3] << 8));
                out[2 * (i + int(k))] = static_cast<int16_t>((l * gl) >> 16);
                out[2 * (i + int(k)) + 1] = static_cast<int16_t>((r * gr) >> 16);
            }
        }
        i += int(run);
        idx += run;
        if (idx >= v.frames) {
            if (!v.looping) {
                v.playing = false;
                v.pos = 0;
                // This path overwrites the output instead of adding to a zeroed accumulator, so
                // the tail after the sound's end must be cleared here.
                std::memset(out + 2 * i, 0, size_t(frames - i) * 4);
                return;
            }
            idx = 0;
        }
    }
    v.pos = uint64_t(idx) << 32;
}

// Renders one block for the listeners there are: out, the capture file, or both. With neither,
// voices still advance and still end on time, but no samples are made. The caller holds m.
void CAudioCore::RenderLocked(int16_t* out, int frames)
{
    if (frames <= 0)
        return;
    bool produce = out || capture;
    audible.clear();
    for (auto it = voices.begin(); it != voices.end();) {
        // Holds the voice for this step; a null result means its buffer is gone and the entry can
        // be dropped.
        std::shared_ptr<CAudioVoice> v = it->lock();
        if (!v) {
            it = voices.erase(it);
            continue;
        }
        ++it;
        if (!v->playing || v->frames == 0)
            continue;
        // Muted voices keep moving, so raising the volume later picks the sound up where it would
        // have been.
        if (!produce || v->silent || (v->gainL == 0 && v->gainR == 0)) {
            // silent or nobody listens: only the cursor moves
            Advance(*v, frames, StepOf(*v, rate));
            continue;
        }
        audible.push_back(std::move(v));
    }
    if (!produce)
        return;
    int16_t* dst = out;
    // With no output but a capture running, the block is built in the core's own scratch buffer.
    if (!dst) {
        chunk.resize(size_t(frames) * 2);
        dst = chunk.data();
    }
    if (audible.empty()) {
        std::memset(dst, 0, size_t(frames) * 4);
    } else if (audible.size() == 1 && RendersDirect(*audible[0], StepOf(*audible[0], rate))) {
        RenderDirect(*audible[0], dst, frames);
    } else {
        // Zeroed on each pass because RenderVoice adds to what is there.
        acc.assign(size_t(frames) * 2, 0);
        for (auto& v : audible) {
            uint64_t step = StepOf(*v, rate);
            int bits = v->format.bitsPerSample, ch = v->format.channels;
            if (bits == 16 && ch == 2)
                RenderVoice<16, 2>(*v, acc.data(), frames, step);
            else if (bits == 16)
                RenderVoice<16, 1>(*v, acc.data(), frames, step);
            else if (ch == 2)
                RenderVoice<8, 2>(*v, acc.data(), frames, step);
            else
                RenderVoice<8, 1>(*v, acc.data(), frames, step);
        }
        // Voices are summed in 32 bits and limited only here: two samples of 30000 make 60000,
        // which becomes 32767.
        for (size_t i = 0; i < size_t(frames) * 2; ++i)
            dst[i] = static_cast<int16_t>(std::clamp(acc[i], -32768, 32767));
    }
    // Drops the strong references at once; kept until the next pass, they would hold a destroyed
    // buffer's data in memory.
    audible.clear();
    if (capture) {
        // the file is little-endian 16-bit, as the host is
        std::fwrite(dst, sizeof(int16_t) * 2, size_t(frames), capture);
        capturedFrames += unsigned(frames);
    }
}

void CAudioCore::SyncToClock()
{
    std::lock_guard<std::mutex> lock(m);
    if (!clock)
        return;
    // Called with m held, so the clock function must not call back into this device or its
    // buffers.
    uint32_t now = clock();
    if (!clockStarted) {
        clockStarted = true;
        // The first reading only sets the baseline, so time before the clock was attached produces
        // no frames.
        lastTicks = now;
    }
    // Unsigned 32-bit subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10
    // is 32 ms.
    elapsedMs += uint32_t(now - lastTicks);
    lastTicks = now;
    // Worked out from the total time instead of each interval, so rounding does not build up: ten
    // 1 ms calls at 44100 Hz reach 441 frames, where rounding each one down would give 440.
    uint64_t target = elapsedMs * uint64_t(rate) / 1000;
    while (framesDone < target) {
        // Caps each pass at 1024 frames, which bounds the scratch buffers after a long gap between
        // calls.
        int n = static_cast<int>(std::min<uint64_t>(1024, target - framesDone));
        RenderLocked(nullptr, n);
        framesDone += unsigned(n);
    }
}

static void PutLe32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Builds the 44-byte header for 16-bit stereo. StartCapture writes it with zero frames to reserve
// the space, and FinishCaptureLocked writes it again with the real count.
static void WaveHeader(uint8_t h[44], int rate, uint64_t frames)
{
    // Capped so that adding 36, the header bytes counted by the RIFF size, cannot wrap the 32-bit
    // field on a very long capture.
    uint32_t dataBytes = static_cast<uint32_t>(std::min<uint64_t>(frames * 4, 0xFFFFFFFFull - 36));
    std::memcpy(h, "RIFF", 4);
    PutLe32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    PutLe32(h + 16, 16);
    h[20] = 1, h[21] = 0;   // PCM
    h[22] = 2, h[23] = 0;   // stereo
    PutLe32(h + 24, uint32_t(rate));
    PutLe32(h + 28, uint32_t(rate) * 4);
    h[32] = 4, h[33] = 0;
    h[34] = 16, h[35] = 0;
    std::memcpy(h + 36, "data", 4);
    PutLe32(h + 40, dataBytes);
}

// Goes back to the start to replace the placeholder header, then closes the file. Clearing the
// pointer makes a second call do nothing. The caller holds m.
void CAudioCore::FinishCaptureLocked()
{
    if (!capture)
        return;
    uint8_t h[44];
    WaveHeader(h, rate, capturedFrames);
    std::fseek(capture, 0, SEEK_SET);
    std::fwrite(h, 1, 44, capture);
    std::fclose(capture);
    capture = nullptr;
}

// ---- CAudioBuffer ----

CAudioBuffer::CAudioBuffer(std::shared_ptr<CAudioCore> core, std::shared_ptr<CAudioVoice> voice, uint32_t size,
                           const WaveFormatEx& format)
    : core_(std::move(core)), voice_(std::move(voice)), size_(size), format_(format)
{
}

CAudioBuffer::~CAudioBuffer()
{
    // Renders the sound up to the present first, so a running capture includes what it played
    // before it went away.
    core_->SyncToClock();
    std::lock_guard<std::mutex> lock(core_->m);
    voice_->playing = false;
    voice_.reset();   // the mixer drops its weak reference on the next pass
}

HRESULT_T CAudioBuffer::Play(uint32_t flags)
{
    core_->SyncToClock();
    std::lock_guard<std::mutex> lock(core_->m);
    // Looping is set afresh by each call, even on a voice already playing. The position is not
    // touched, so Play after Stop resumes where it halted.
    voice_->looping = (flags & kAudioPlayLooping) != 0;
    voice_->playing = voice_->frames > 0;
    return TB_OK;
}

HRESULT_T CAudioBuffer::Stop()
{
    core_->SyncToClock();
    std::lock_guard<std::mutex> lock(core_->m);
    voice_->playing = false;
    return TB_OK;
}

HRESULT_T CAudioBuffer::GetStatus(uint32_t* status)
{
    if (!status)
        return TB_ERR_INVALIDPARAMS;
    // Without this, a sound that ran out since the last sync would still be reported as playing.
    core_->SyncToClock();
    std::lock_guard<std::mutex> lock(core_->m);
    *status = voice_->playing ? (kAudioStatusPlaying | (voice_->looping ? kAudioStatusLooping : 0)) : 0;
    return TB_OK;
}

HRESULT_T CAudioBuffer::SetVolume(int32_t v)
{
    if (v < kAudioVolumeMin || v > kAudioVolumeMax)
        return TB_ERR_INVALIDPARAMS;
    core_->SyncToClock();
    std::lock_guard<std::mutex> lock(core_->m);
    voice_->volume = v;
    voice_->UpdateGain();
    return TB_OK;
}

HRESULT_T CAudioBuffer::GetVolume(int32_t* v)
{
    if (!v)
        return TB_ERR_INVALIDPARAMS;
    // No sync here, since the passing of time does not change the volume; the same holds for
    // GetPan and GetFrequency.
    std::lock_guard<std::mutex> lock(core_->m);
    *v = voice_->volume;
    return TB_OK;
}

HRESULT_T CAudioBuffer::SetPan(int32_t pan)
{
    if (pan < kAudioPanLeft || pan > kAudioPanRight)
        return TB_ERR_INVALIDPARAMS;
    core_->SyncToClock();
    std::lock_guard<std::mutex> lock(core_->m);
    voice_->pan = pan;
    voice_->UpdateGain();
    return TB_OK;
}

HRESULT_T CAudioBuffer::GetPan(int32_t* pan)
{
    if (!pan)
        return TB_ERR_INVALIDPARAMS;
    std::lock_guard<std::mutex> lock(core_->m);
    *pan = voice_->pan;
    return TB_OK;
}

HRESULT_T CAudioBuffer::SetFrequency(uint32_t hz)
{
    if (hz != kAudioFrequencyOriginal && (hz < kAudioFrequencyMin || hz > kAudioFrequencyMax))
        return TB_ERR_INVALIDPARAMS;
    core_->SyncToClock();
    std::lock_guard<std::mutex> lock(core_->m);
    // Changes only the step, so the position carries on from the same source frame.
    voice_->frequency = hz;
    return TB_OK;
}

HRESULT_T CAudioBuffer::GetFrequency(uint32_t* hz)
{
    if (!hz)
        return TB_ERR_INVALIDPARAMS;
    std::lock_guard<std::mutex> lock(core_->m);
    *hz = voice_->frequency ? voice_->frequency : voice_->format.samplesPerSec;
    return TB_OK;
}

HRESULT_T CAudioBuffer::SetCurrentPosition(uint32_t byteOffset)
{
    if (byteOffset >= size_)
        return TB_ERR_INVALIDPARAMS;
    core_->SyncToClock();
    std::lock_guard<std::mutex> lock(core_->m);
    // Rounds down to a whole frame: byte 1002 with 4-byte frames is frame 250. A trailing partial
    // frame is not playable, so in a 4098-byte buffer offset 4097 gives frame 1024 of 1024 and
    // falls back to the start.
    uint32_t frame = byteOffset / format_.blockAlign;
    voice_->pos = frame < voice_->frames ? uint64_t(frame) << 32 : 0;
    return TB_OK;
}

HRESULT_T CAudioBuffer::GetCurrentPosition(uint32_t* play, uint32_t* write)
{
    core_->SyncToClock();
    std::lock_guard<std::mutex> lock(core_->m);
    // The fraction is dropped, so the result falls on a frame boundary. Play and write report the
    // same offset, and either pointer may be null.
    uint32_t at = static_cast<uint32_t>(voice_->pos >> 32) * format_.blockAlign;
    if (play)
        *play = at;
    if (write)
        *write = at;
    return TB_OK;
}

HRESULT_T CAudioBuffer::Lock(uint32_t offset, uint32_t bytes, void** p1, uint32_t* n1, void** p2, uint32_t* n2,
                             uint32_t flags)
{
    if (!p1 || !n1)
        return TB_ERR_INVALIDPARAMS;
    core_->SyncToClock();
    std::lock_guard<std::mutex> lock(core_->m);
    CAudioVoice& v = *voice_;
    // A buffer has one lock at a time; a second request fails until Unlock succeeds.
    if (v.locked || (core_->faults && core_->faults->lock))
        return TB_ERR_GENERIC;
    // Takes precedence over the write-cursor flag when both are given, and ignores the caller's
    // offset and size.
    if (flags & kAudioLockEntireBuffer) {
        offset = 0;
        bytes = size_;
    } else if (flags & kAudioLockFromWriteCursor) {
        offset = static_cast<uint32_t>(v.pos >> 32) * format_.blockAlign;
    }
    if (bytes == 0 || bytes > size_ || offset >= size_)
        return TB_ERR_INVALIDPARAMS;
    // A range running past the end continues at the start: 300 bytes at 900 in a 1000-byte buffer
    // become 100 bytes at 900 and 200 at 0. Such a range needs p2, and this is checked before any
    // lock state changes.
    uint32_t first = std::min(bytes, size_ - offset);
    uint32_t second = bytes - first;
    if (second && !p2)
        return TB_ERR_INVALIDPARAMS;
    // the regions are the buffer's own bytes: no copy of a whole sound is ever made or kept
    v.locked = true;
    v.lockOffset = offset;
    v.lockN1 = first;
    v.lockN2 = second;
    *p1 = v.data.data() + offset;
    *n1 = first;
    if (p2)
        *p2 = second ? v.data.data() : nullptr;
    if (n2)
        *n2 = second;
    return TB_OK;
}

HRESULT_T CAudioBuffer::Unlock(void* p1, uint32_t n1, void* p2, uint32_t n2)
{
    std::lock_guard<std::mutex> lock(core_->m);
    CAudioVoice& v = *voice_;
    // The pointers must be the ones Lock handed out; the sizes may be smaller. On a mismatch the
    // buffer stays locked.
    if (!v.locked || p1 != v.data.data() + v.lockOffset || n1 > v.lockN1 || n2 > v.lockN2 ||
        (n2 && p2 != v.data.data()))
        return TB_ERR_INVALIDPARAMS;
    v.locked = false;
    // what was locked may have been written: a whole-buffer lock decides afresh, a part can
    // only end the silence
    const uint8_t quiet = v.format.bitsPerSample == 8 ? 0x80 : 0;
    // If the first byte is quiet and each byte equals the one after it, all are quiet; comparing
    // the range with itself shifted by one tests that. An empty range counts as quiet, which
    // covers a lock that did not wrap.
    auto allQuiet = [quiet](const uint8_t* p, size_t n) {
        return n == 0 || (p[0] == quiet && std::memcmp(p, p + 1, n - 1) == 0);
    };
    if (v.lockN1 == size_ && v.lockOffset == 0)
        v.silent = allQuiet(v.data.data(), size_);
    else if (v.silent)
        v.silent = allQuiet(v.data.data() + v.lockOffset, v.lockN1) && allQuiet(v.data.data(), v.lockN2);
    return TB_OK;
}

// ---- CAudioDevice ----

CAudioDevice::CAudioDevice(int outputRate) : core_(std::make_shared<CAudioCore>())
{
    core_->rate = outputRate;
    core_->faults = &faults;
    primary_ = MakePcmFormat(2, uint32_t(outputRate), 16);
}

CAudioDevice::~CAudioDevice()
{
    // The last stretch of time is rendered before the capture closes, so the file runs up to this
    // moment.
    core_->SyncToClock();
    std::lock_guard<std::mutex> lock(core_->m);
    core_->FinishCaptureLocked();
    core_->faults = nullptr;
    core_->clock = nullptr;   // buffers that outlive the device stop following the clock
}

void CAudioDevice::SetOutputRate(int rate)
{
    std::lock_guard<std::mutex> lock(core_->m);
    // Voice positions are in source frames, so they stay valid; the next pass simply computes new
    // steps.
    core_->rate = rate > 0 ? rate : 44100;
    primary_ = MakePcmFormat(2, uint32_t(core_->rate), 16);
}

int CAudioDevice::OutputRate() const { return core_->rate; }

HRESULT_T CAudioDevice::Initialize()
{
    if (faults.initialize || !outputOpen_)
        return TB_ERR_GENERIC;
    return TB_OK;
}

HRESULT_T CAudioDevice::SetCooperativeLevel(int level)
{
    if (level != kAudioLevelNormal && level != kAudioLevelPriority)
        return TB_ERR_INVALIDPARAMS;
    if (level == kAudioLevelPriority && faults.priorityLevel)
        return TB_ERR_GENERIC;
    // Stored only after the checks pass, so a refused call keeps the old level; SetPrimaryFormat
    // needs priority.
    level_ = level;
    return TB_OK;
}

HRESULT_T CAudioDevice::SetPrimaryFormat(const WaveFormatEx& format)
{
    if (level_ != kAudioLevelPriority || faults.primaryFormat)
        return TB_ERR_GENERIC;
    if (format.formatTag != kWaveFormatPcm || format.channels < 1 || format.channels > 2 ||
        (format.bitsPerSample != 8 && format.bitsPerSample != 16))
        return TB_ERR_INVALIDPARAMS;
    // Recorded for GetPrimaryFormat only; RenderLocked keeps producing 16-bit stereo at the core's
    // rate.
    primary_ = format;
    return TB_OK;
}

HRESULT_T CAudioDevice::GetPrimaryFormat(WaveFormatEx* format)
{
    if (!format)
        return TB_ERR_INVALIDPARAMS;
    *format = primary_;
    return TB_OK;
}

HRESULT_T CAudioDevice::CreateBuffer(uint32_t bytes, const WaveFormatEx& format, std::unique_ptr<CAudioBuffer>* out)
{
    if (!out)
        return TB_ERR_INVALIDPARAMS;
    // Cleared before any other check, so a failed call leaves it empty. A buffer already held
    // there is destroyed now, and its destructor takes the core's mutex, so this must stay outside
    // the lock.
    out->reset();
    if (faults.createBuffer)
        return TB_ERR_GENERIC;
    // The block size must match exactly, because the mixer finds frames from the bit depth and
    // channel count and does not consult blockAlign.
    if (format.formatTag != kWaveFormatPcm || format.channels < 1 || format.channels > 2 ||
        (format.bitsPerSample != 8 && format.bitsPerSample != 16) ||
        format.blockAlign != format.channels * format.bitsPerSample / 8 || format.samplesPerSec == 0 ||
        format.samplesPerSec > kAudioFrequencyMax)
        return TB_ERR_INVALIDPARAMS;
    // At least one whole frame is required; this is what keeps frames above zero for the mixer's
    // wrap arithmetic.
    if (bytes < format.blockAlign || bytes > 0x0FFFFFFF)
        return TB_ERR_INVALIDPARAMS;
    auto v = std::make_shared<CAudioVoice>();
    v->format = format;
    v->frames = bytes / format.blockAlign;
    v->data.assign(bytes, format.bitsPerSample == 8 ? 0x80 : 0);
    v->UpdateGain();
    core_->SyncToClock();
    {
        std::lock_guard<std::mutex> lock(core_->m);
        core_->voices.push_back(v);
    }
    out->reset(new CAudioBuffer(core_, std::move(v), bytes, format));
    return TB_OK;
}

// Counts muted and silent voices too, unlike AnyAudible, and syncs first so that finished sounds
// drop out.
int CAudioDevice::PlayingBuffers()
{
    core_->SyncToClock();
    std::lock_guard<std::mutex> lock(core_->m);
    int n = 0;
    for (auto& w : core_->voices)
        if (auto v = w.lock(); v && v->playing)
            ++n;
    return n;
}

bool CAudioDevice::StartCapture(const std::string& path)
{
    // Time up to now goes to the old capture, if one is open, and is kept out of the new one.
    core_->SyncToClock();
    std::lock_guard<std::mutex> lock(core_->m);
    core_->FinishCaptureLocked();
    core_->capturedFrames = 0;
    // Checked after the old file is closed, so an empty path ends a running capture and returns
    // false.
    if (path.empty())
        return false;
    core_->capture = std::fopen(path.c_str(), "wb");
    if (!core_->capture)
        return false;
    uint8_t h[44];
    WaveHeader(h, core_->rate, 0);
    std::fwrite(h, 1, 44, core_->capture);
    return true;
}

void CAudioDevice::StopCapture()
{
    core_->SyncToClock();
    std::lock_guard<std::mutex> lock(core_->m);
    core_->FinishCaptureLocked();
}

bool CAudioDevice::Capturing()
{
    std::lock_guard<std::mutex> lock(core_->m);
    return core_->capture != nullptr;
}

uint64_t CAudioDevice::CapturedFrames()
{
    core_->SyncToClock();
    std::lock_guard<std::mutex> lock(core_->m);
    return core_->capturedFrames;
}

// Entry point for a device that pulls audio from its callback. It advances the voices by itself,
// so a clock set at the same time would move them twice.
void CAudioDevice::Mix(int16_t* out, int frames)
{
    std::lock_guard<std::mutex> lock(core_->m);
    core_->RenderLocked(out, frames);
}

// Applies the same conditions RenderLocked uses to pick voices worth mixing. It does not sync, so
// the answer is as of the last pass.
bool CAudioDevice::AnyAudible()
{
    std::lock_guard<std::mutex> lock(core_->m);
    for (auto& w : core_->voices)
        if (auto v = w.lock(); v && v->playing && v->frames && !v->silent && (v->gainL || v->gainR))
            return true;
    return false;
}

void CAudioDevice::FollowClock(std::function<uint32_t()> clock)
{
    std::lock_guard<std::mutex> lock(core_->m);
    core_->clock = std::move(clock);
    // Makes the next sync take a new baseline, since a new clock may count from elsewhere. The
    // elapsed time and frame totals carry on together, so the switch causes no jump.
    core_->clockStarted = false;
}

void CAudioDevice::Pump() { core_->SyncToClock(); }
