// only a build that found FFmpeg's development files has its headers
#ifdef TB_HAVE_FFMPEG

#include "platform/FfmpegLibrary.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace {

// The library names the headers were built against: libavformat.so.59 and so on.
#define TB_SONAME(lib, MAJOR) "lib" #lib ".so." AV_STRINGIFY(MAJOR)
struct Soname {
    const char* lib;
    const char* file;
};
// The major version in each name comes from the headers, because another major version may lay out
// its structures differently from what was compiled in.
const Soname kSonames[] = {
    {"avformat", TB_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR)},
    {"avcodec", TB_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR)},
    {"avutil", TB_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR)},
    {"swresample", TB_SONAME(swresample, LIBSWRESAMPLE_VERSION_MAJOR)},
    {"swscale", TB_SONAME(swscale, LIBSWSCALE_VERSION_MAJOR)},
};

bool Load(CFfmpegLibrary& f)
{
    void* handles[std::size(kSonames)] = {};
    for (size_t i = 0; i < std::size(kSonames); ++i) {
        // kept loaded for the rest of the process: the movie may be opened again
        handles[i] = dlopen(kSonames[i].file, RTLD_NOW | RTLD_LOCAL);
        if (!handles[i])
            return false;
    }
    auto handleOf = [&](const char* lib) {
        for (size_t i = 0; i < std::size(kSonames); ++i)
            if (std::string(kSonames[i].lib) == lib)
                return handles[i];
        return static_cast<void*>(nullptr);
    };
    bool ok = true;
// Each listed function is looked up in the library it is paired with and cast to its declared
// type. A single missing one makes ok false for good, though the rest are still looked up.
#define TB_FFMPEG_LOAD(lib, name)                                                       \
    f.name = reinterpret_cast<decltype(&::name)>(dlsym(handleOf(#lib), #name));         \
    ok = ok && f.name != nullptr;
    TB_FFMPEG_FUNCTIONS(TB_FFMPEG_LOAD)
#undef TB_FFMPEG_LOAD
    return ok;
}

}  // namespace

const CFfmpegLibrary* FfmpegLibrary()
{
    static CFfmpegLibrary library;
    static bool loaded = false;
    static std::once_flag once;
    std::call_once(once, [] { loaded = Load(library); });
    return loaded ? &library : nullptr;
}

#endif
