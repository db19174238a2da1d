#include "sound/SoundTrace.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/Encoding.h"
#include "platform/Platform.h"

static void Emit(const std::string& sjisLine)
{
    if (CPlatform::Exists())
        CPlatform::Get().Trace(sjisLine.c_str());
    else
        std::fputs(SjisToUtf8(sjisLine).c_str(), stderr);
}

static std::string Format(const char* utf8Format, va_list ap)
{
    std::string fmt = Utf8ToSjis(utf8Format ? utf8Format : "");
    char msg[1024];
    std::vsnprintf(msg, sizeof msg, fmt.c_str(), ap);
    return msg;
}

void DebugTraceAt(const char* context, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::string msg = Format(format, ap);
    va_end(ap);
    Emit(std::string(context ? context : "") + " -> " + msg + "\n");
}

void DebugTrace(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::string msg = Format(format, ap);
    va_end(ap);
    Emit(msg + "\n");
}
