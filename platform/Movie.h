// The opening movie: a video file decoded into frames of the display's pixel format and its
// sound played through one audio buffer of the platform's device.
//
// Time is the platform's clock: the position is the time since Run (plus where playback was
// set to start), so on the headless backend the movie follows the virtual clock and a run is
// the same every time. Frames are decoded on demand: RenderFrame decodes up to the position
// and draws the newest frame that is due, scaled to the 640x480 frame.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class CPlatform;
class CPixelSurface;

class CMoviePlayer {
public:
    virtual ~CMoviePlayer() = default;

    // Size of the picture as shown (the video is scaled to it): 640x480.
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // Length in seconds (the longer of the video and the sound); always > 0 for an open movie.
    virtual double Duration() const = 0;
    virtual bool HasAudio() const = 0;

    // Starts (or resumes) playback from the current position. False when it cannot start.
    virtual bool Run() = 0;
    // Stops where it is; the position stays.
    virtual void Stop() = 0;
    virtual bool IsRunning() const = 0;
    // Seconds from the start of the movie.
    virtual bool GetPosition(double* seconds) = 0;
    // Only whole rewinds are exact (the decoder restarts from the beginning); other positions
    // are reached by decoding forward.
    virtual bool SetPosition(double seconds) = 0;

    // Volume of the sound in hundredths of a decibel (-10000 silent .. 0). False without sound.
    virtual bool SetVolume(int32_t hundredthsDb) = 0;
    virtual bool GetVolume(int32_t* hundredthsDb) = 0;

    // Decodes up to the position and draws the newest due frame into target at (0, 0)
    // (any of the four display formats). True when a frame was drawn; false when no frame is
    // due yet or the video has no more frames.
    virtual bool RenderFrame(CPixelSurface* target) = 0;
    // The position (seconds) at which the next frame falls due; negative when none is known
    // (the video has ended).
    virtual double NextFrameDue() const { return -1; }
    // Frames decoded so far (tests watch playback advance).
    virtual int FramesDecoded() const = 0;
};

// Opens a movie file; null when the file is missing, has no video stream, cannot be decoded,
// or the program was built without the video decoder libraries.
std::unique_ptr<CMoviePlayer> OpenMovieFile(CPlatform& platform, const std::string& path);
// False in a build without the video decoder libraries: no movie ever opens.
extern const bool kMoviePlayerBuiltIn;
