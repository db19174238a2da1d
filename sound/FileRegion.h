// A bounded reader over a stream that belongs to someone else: an archive member handed out by
// CArcFile, positioned at the sound's first byte. Positions are relative to that byte; nothing
// reads or seeks outside [start, start + size).
#pragma once

#include <cstdint>

class CArcStream;

class CFileRegion {
public:
    CFileRegion() = default;
    virtual ~CFileRegion() { Close(); }
    CFileRegion(const CFileRegion&) = delete;
    CFileRegion& operator=(const CFileRegion&) = delete;

    // 0 for a null stream or a size <= 0. Closes any previous region; start = the stream's
    // position now.
    int Attach(CArcStream* stream, int64_t size);
    // Seeks the stream back to start (a borrowed stream stays open) and clears the region.
    void Close();
    // n is cut to what remains; 1 only when that is above 0 and all of it was read.
    int Read(void* buffer, int64_t n);
    // Bytes in the region, -1 without a stream.
    int64_t Size() const { return stream_ ? size_ : -1; }
    // Origin 0: start + offset; 1: current + offset; 2: end - offset. 1 on success; never
    // outside the region.
    int Seek(int64_t offset, int origin);
    // Current position - start; -1 when negative or without a stream.
    int64_t Tell() const;
    // Bytes left before the end (0 without a stream).
    int64_t Remaining() const;
    CArcStream* Stream() const { return stream_; }

private:
    enum Mode { kRead = 0, kWrite = 1 };
    int borrowed_ = 0;
    CArcStream* stream_ = nullptr;
    int mode_ = kRead;
    int64_t size_ = 0;
    int64_t start_ = 0;
    int64_t end_ = 0;
};
