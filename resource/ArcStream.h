// A read-only stream handed out for one archive member (CArcFile::OpenMember) or for a
// whole plain file (CArcStream::OpenFile, used by the path forms of the picture readers).
//
// The stream behaves like a file opened "rb" on the whole archive: it starts positioned at
// the member's first byte (Start()), Tell() and Seek(.., SEEK_SET) count from the start of
// the archive file, and reading does NOT stop at the member's end — a reader that needs the
// end uses Size() (CFileRegion in sound/ bounds itself this way). Reads past the end of the
// file come back short; they never touch memory outside the caller's buffer.
//
// Offsets that a member's own format stores are relative to the member: a reader remembers
// p = Tell() when it starts and seeks to p + offset.
//
// Each stream has its own file handle, so any number may be open at once, also on one
// member, and one thread may read a stream while another opens more. A single stream is not
// meant to be shared between threads without the caller's own lock.
//
// Ownership: the caller that got the stream owns it. Close it with CArcFile::CloseMember,
// CloseGraphicFile, or simply `delete` it (the destructor closes the file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

class CArcStream {
public:
    ~CArcStream();
    CArcStream(const CArcStream&) = delete;
    CArcStream& operator=(const CArcStream&) = delete;

    // A whole plain file as a stream: Start() 0, Size() the file's length (capped at
    // 0xFFFFFFFF). The name is resolved case-insensitively when a platform is installed.
    // Null when the file cannot be opened.
    static CArcStream* OpenFile(const char* path);

    // fread: the number of bytes read, less than n at the end of the file or on an error.
    size_t Read(void* buffer, size_t n);
    // True only when all n bytes were read.
    bool ReadExact(void* buffer, size_t n) { return Read(buffer, n) == n; }
    // fseek on the archive file: origin SEEK_SET (0) counts from the file's first byte,
    // SEEK_CUR (1) from the current position, SEEK_END (2) from the file's end.
    // True on success; a position before the file's start fails and leaves it unchanged.
    bool Seek(int64_t offset, int origin);
    // The current position from the start of the archive file; -1 when closed.
    int64_t Tell() const;

    // Where the member starts in the archive file, and its size in bytes.
    uint32_t Start() const { return start_; }
    uint32_t Size() const { return size_; }
    // Convenience for member-relative readers: Seek(Start() + offset, SEEK_SET).
    bool SeekMember(uint32_t offset) { return Seek(int64_t(start_) + offset, SEEK_SET); }

    // Closes the file; later reads return 0 and seeks fail. The destructor calls it.
    void Close();
    bool IsOpen() const { return file_ != nullptr; }

private:
    friend class CArcFile;
    CArcStream(FILE* file, uint32_t start, uint32_t size);

    FILE* file_;
    uint32_t start_;
    uint32_t size_;
    // the position as the stream's own reads and seeks move it: ftello asks the system each
    // time, and a short looping sound asks thousands of times a refill
    int64_t pos_ = -1;
};
