#include "resource/ArcStream.h"

#include <sys/stat.h>

#include <string>

#include "platform/Files.h"
#include "platform/Platform.h"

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
    return std::fread(buffer, 1, n, file_);
}

bool CArcStream::Seek(int64_t offset, int origin)
{
    if (!file_ || (origin != SEEK_SET && origin != SEEK_CUR && origin != SEEK_END))
        return false;
    return fseeko(file_, off_t(offset), origin) == 0;
}

int64_t CArcStream::Tell() const
{
    return file_ ? int64_t(ftello(file_)) : -1;
}

void CArcStream::Close()
{
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
}
