#include "resource/ArcStream.h"

#include <sys/stat.h>

#include <string>

#include "platform/Files.h"
#include "platform/Platform.h"

// both makers hand the file over positioned at the start
CArcStream::CArcStream(FILE* file, uint32_t start, uint32_t size) : file_(file), start_(start), size_(size), pos_(start) {}

CArcStream::~CArcStream() { Close(); }

CArcStream* CArcStream::OpenFile(const char* path)
{
    if (!path)
        return nullptr;
    std::string p = CPlatform::Exists() ? CPlatform::Get().Files().Resolve(path) : std::string(path);
    uint64_t len = 0;
    FILE* f = OpenRegularFile(p, &len);   // not a FIFO: it would hold the open
    if (!f)
        return nullptr;
    return new CArcStream(f, 0, len > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(len));
}

size_t CArcStream::Read(void* buffer, size_t n)
{
    if (!file_ || !buffer || n == 0)
        return 0;
    size_t got = std::fread(buffer, 1, n, file_);
    // after a short read (the end, or an error) the system says where the file stands
    pos_ = got == n && pos_ >= 0 ? pos_ + int64_t(got) : int64_t(ftello(file_));
    return got;
}

bool CArcStream::Seek(int64_t offset, int origin)
{
    if (!file_ || (origin != SEEK_SET && origin != SEEK_CUR && origin != SEEK_END))
        return false;
    if (fseeko(file_, off_t(offset), origin) != 0)
        return false;
    pos_ = origin == SEEK_SET ? offset : origin == SEEK_CUR && pos_ >= 0 ? pos_ + offset : int64_t(ftello(file_));
    return true;
}

int64_t CArcStream::Tell() const
{
    return file_ ? pos_ : -1;
}

void CArcStream::Close()
{
    if (file_) {
        std::fclose(file_);
        // Cleared so that the destructor does not close the handle again after an explicit Close.
        file_ = nullptr;
    }
}
