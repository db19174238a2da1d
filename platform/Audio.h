// Audio output: PCM buffers of any format mixed into one output stream.
//
// A CAudioDevice hands out secondary buffers (CAudioBuffer) of any PCM format — 8 or 16 bits,
// mono or stereo, any rate. Each has a volume in hundredths of a decibel (gain 10^(v/2000),
// -10000 and below silent), a pan (-10000 left .. 10000 right, attenuating the other side the
// same way), a frequency (0 = the buffer's own rate), and plays once or looping from its play
// cursor. Lock hands out one or two regions of the buffer's own memory (two when the range wraps
// round the buffer's end): what is written there is what plays, so a caller locks only what the
// play cursor is not about to reach, and Unlock ends the lock.
//
// One mixer serves every buffer of a device: it resamples each playing buffer to the output rate
// (16-bit stereo), applies volume and pan, sums and clips. Every call is safe from any thread; the
// mixer's own lock is a leaf (it never calls out while holding it).
//
// Backends: the SDL device mixes in SDL's audio callback; the headless device has no output at
// all — its play cursors follow the virtual clock (the mix runs on demand up to CPlatform::Ticks()
// whenever a buffer is touched). Either can capture the mix into a 16-bit stereo WAV file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Types.h"

class CPlatform;

// The 18-byte wave format record: PCM only (format tag 1).
#pragma pack(push, 1)
struct WaveFormatEx {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint16_t extraSize = 0;
};
#pragma pack(pop)
static_assert(sizeof(WaveFormatEx) == 18, "the wave format record is 18 bytes");

constexpr uint16_t kWaveFormatPcm = 1;
// A PCM format record with the derived fields filled in.
WaveFormatEx MakePcmFormat(int channels, uint32_t rate, int bits);

constexpr int32_t kAudioVolumeMin = -10000;   // silence
constexpr int32_t kAudioVolumeMax = 0;
constexpr int32_t kAudioPanLeft = -10000;
constexpr int32_t kAudioPanRight = 10000;
constexpr uint32_t kAudioFrequencyOriginal = 0;
constexpr uint32_t kAudioFrequencyMin = 100;
constexpr uint32_t kAudioFrequencyMax = 200000;

constexpr uint32_t kAudioPlayLooping = 0x1;         // Play flags
constexpr uint32_t kAudioStatusPlaying = 0x1;       // GetStatus bits
constexpr uint32_t kAudioStatusLooping = 0x4;
constexpr uint32_t kAudioLockFromWriteCursor = 0x1; // Lock flags
constexpr uint32_t kAudioLockEntireBuffer = 0x2;

constexpr int kAudioLevelNormal = 1;                // cooperative levels
constexpr int kAudioLevelPriority = 2;

// Gain of a volume in hundredths of a decibel as a 16.16 fixed-point factor (65536 = 1.0).
int32_t AudioGainQ16(int32_t hundredthsDb);

class CAudioCore;     // the shared mixer state (AudioDevice.cpp)
struct CAudioVoice;

class CAudioBuffer {
public:
    ~CAudioBuffer();
    CAudioBuffer(const CAudioBuffer&) = delete;
    CAudioBuffer& operator=(const CAudioBuffer&) = delete;

    // Starts at the play cursor; kAudioPlayLooping repeats the buffer until stopped.
    HRESULT_T Play(uint32_t flags);
    // Stops where it is; the play cursor stays.
    HRESULT_T Stop();
    HRESULT_T GetStatus(uint32_t* status);
    HRESULT_T SetVolume(int32_t hundredthsDb);      // -10000..0
    HRESULT_T GetVolume(int32_t* hundredthsDb);
    HRESULT_T SetPan(int32_t pan);                  // -10000..10000
    HRESULT_T GetPan(int32_t* pan);
    HRESULT_T SetFrequency(uint32_t hz);            // 0 or 100..200000
    HRESULT_T GetFrequency(uint32_t* hz);
    HRESULT_T SetCurrentPosition(uint32_t byteOffset);
    // Byte offsets of the next byte to play and of the first byte that is safe to write.
    HRESULT_T GetCurrentPosition(uint32_t* play, uint32_t* write);
    // Locks `bytes` bytes from `offset` (or from the write cursor, or the whole buffer, by
    // flags). Region 2 is used when the range wraps; its pointer is null otherwise. The regions
    // are the buffer's bytes themselves. One lock at a time per buffer.
    HRESULT_T Lock(uint32_t offset, uint32_t bytes, void** p1, uint32_t* n1, void** p2, uint32_t* n2,
                   uint32_t flags);
    // Ends the lock (n1, n2 may be smaller than locked; the pointers must be those handed out).
    HRESULT_T Unlock(void* p1, uint32_t n1, void* p2, uint32_t n2);

    uint32_t Size() const { return size_; }
    const WaveFormatEx& Format() const { return format_; }

private:
    friend class CAudioDevice;
    CAudioBuffer(std::shared_ptr<CAudioCore> core, std::shared_ptr<CAudioVoice> voice, uint32_t size,
                 const WaveFormatEx& format);

    std::shared_ptr<CAudioCore> core_;
    std::shared_ptr<CAudioVoice> voice_;
    uint32_t size_;
    WaveFormatEx format_;
};

// Failures tests can provoke (each makes the named call report an error).
struct CAudioFaults {
    bool initialize = false;
    bool priorityLevel = false;
    bool primaryFormat = false;
    bool createBuffer = false;
    bool lock = false;
};

class CAudioDevice {
public:
    virtual ~CAudioDevice();
    CAudioDevice(const CAudioDevice&) = delete;
    CAudioDevice& operator=(const CAudioDevice&) = delete;

    virtual const char* Name() const = 0;     // "sdl" or "headless"
    // TB_OK when the output is open (a device whose output failed to open reports an error).
    virtual HRESULT_T Initialize();
    bool IsOutputOpen() const { return outputOpen_; }

    // 1 (normal) or 2 (priority); only priority may set the primary format.
    HRESULT_T SetCooperativeLevel(int level);
    int CooperativeLevel() const { return level_; }
    // The primary format is recorded; the mixer always outputs 16-bit stereo at OutputRate().
    HRESULT_T SetPrimaryFormat(const WaveFormatEx& format);
    HRESULT_T GetPrimaryFormat(WaveFormatEx* format);

    // A stopped, silent-filled secondary buffer (bytes rounded down to whole blocks, at least
    // one block). Fails for a non-PCM format, 8/16 bits other than mono/stereo, or 0 bytes.
    HRESULT_T CreateBuffer(uint32_t bytes, const WaveFormatEx& format, std::unique_ptr<CAudioBuffer>* out);

    int OutputRate() const;
    int PlayingBuffers();          // buffers playing now

    // Capture of the mix into a 16-bit stereo WAV file at the output rate; StopCapture (and
    // destruction) finishes the file. Starting again replaces the file.
    bool StartCapture(const std::string& path);
    void StopCapture();
    bool Capturing();
    uint64_t CapturedFrames();

    // Mixes `frames` stereo frames of every playing buffer into out (null: advance the play
    // cursors only) and feeds the capture. Backends call it; benchmarks may too.
    void Mix(int16_t* out, int frames);
    // Headless: mix up to the virtual clock now (every buffer call does it first). The SDL
    // device mixes in its callback instead and this does nothing.
    void Pump();
    // Whether a playing buffer would be heard: one holding more than silence, at a gain above 0.
    bool AnyAudible();
    // Once a frame pass, on the frame loop's thread. A device that rests its output while nothing
    // is heard (the browser's) moves the play cursors on by the clock meanwhile, and starts the
    // output again here once a buffer is audible. Nothing by default.
    virtual void FramePass() {}

    CAudioFaults faults;

protected:
    explicit CAudioDevice(int outputRate);
    void SetOutputOpen(bool open) { outputOpen_ = open; }
    void SetOutputRate(int rate);
    // Make the mix follow a millisecond clock (from its value now on).
    void FollowClock(std::function<uint32_t()> clock);
    std::shared_ptr<CAudioCore> core_;

private:
    bool outputOpen_ = false;
    int level_ = 0;
    WaveFormatEx primary_;
};

std::unique_ptr<CAudioDevice> CreateSdlAudioDevice(CPlatform& platform);
std::unique_ptr<CAudioDevice> CreateHeadlessAudioDevice(CPlatform& platform);
