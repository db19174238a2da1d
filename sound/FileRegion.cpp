/*
 * Confines reads and seeks to a window of a borrowed stream that begins where the stream stood at
 * Attach. The region keeps no position of its own but asks the stream each time, so other code
 * that moves the stream moves the region too.
 */
#include "sound/FileRegion.h"

#include <cstdio>

#include "resource/ArcStream.h"

int CFileRegion::Attach(CArcStream* stream, int64_t size)
{
    if (!stream || size <= 0)
        return 0;
    // Closing comes before Tell: if the same stream is attached again, it is first rewound, and
    // the new start equals the old one.
    Close();
    int64_t at = stream->Tell();
    if (at < 0)
        return 0;
    borrowed_ = 1;
    stream_ = stream;
    mode_ = kRead;
    size_ = size;
    start_ = at;
    end_ = at + size;
    return 1;
}

void CFileRegion::Close()
{
    if (stream_) {
        stream_->Seek(start_, SEEK_SET);
        if (!borrowed_)
            delete stream_;
    }
    borrowed_ = 0;
    stream_ = nullptr;
    mode_ = kRead;
    size_ = start_ = end_ = 0;
}

int64_t CFileRegion::Remaining() const
{
    if (!stream_)
        return 0;
    int64_t at = stream_->Tell();
    return at < 0 || at >= end_ ? 0 : end_ - at;
}

int CFileRegion::Read(void* buffer, int64_t n)
{
    if (!stream_ || mode_ != kRead || !buffer)
        return 0;
    int64_t left = Remaining();
    if (n > left)
        n = left;
    if (n <= 0)
        return 0;
    return stream_->Read(buffer, static_cast<size_t>(n)) == static_cast<size_t>(n) ? 1 : 0;
}

int CFileRegion::Seek(int64_t offset, int origin)
{
    if (!stream_)
        return 0;
    int64_t target;
    switch (origin) {
    case 0:
        target = start_ + offset;
        break;
    case 1:
        target = stream_->Tell() + offset;
        break;
    case 2:
        // The offset counts backwards, unlike fseek: 10 lands ten bytes before the end, and a
        // negative offset is refused below.
        target = end_ - offset;
        break;
    default:
        return 0;
    }
    if (target < start_ || target > end_)
        return 0;
    return stream_->Seek(target, SEEK_SET) ? 1 : 0;
}

int64_t CFileRegion::Tell() const
{
    if (!stream_)
        return -1;
    int64_t t = stream_->Tell() - start_;
    return t < 0 ? -1 : t;
}
