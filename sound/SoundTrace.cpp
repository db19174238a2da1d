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
    char msg[1024];
    // A null format gives an empty message; a longer text is cut at 1023 bytes.
    std::vsnprintf(msg, sizeof msg, utf8Format ? utf8Format : "", ap);
    return Utf8ToSjis(msg);
}

void DebugTraceAt(const char* context, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::string msg = Format(format, ap);
    va_end(ap);
    Emit(Utf8ToSjis(context ? context : "") + " -> " + msg + "\n");
}

void DebugDetailAt(const char* context, const char* format, ...)
{
    if (!CPlatform::Exists())
        return;
#ifndef __EMSCRIPTEN__
    // without a trace file the line goes nowhere: a short piece looping rewinds thousands of
    // times a refill, and each conversion would cost more than the read
    if (!CPlatform::Get().TracingDetail())
        return;
#endif
    va_list ap;
    va_start(ap, format);
    std::string msg = Format(format, ap);
    va_end(ap);
    CPlatform::Get().TraceDetail((Utf8ToSjis(context ? context : "") + " -> " + msg + "\n").c_str());
}

void DebugTrace(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::string msg = Format(format, ap);
    va_end(ap);
    Emit(msg + "\n");
}
