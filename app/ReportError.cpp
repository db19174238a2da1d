/*
 * Turns a failure into a dated line in errmes.log and, as far as the program has got, into text on
 * the screen, standard error or the trace. FormatErrorLine builds the line for both log writers.
 * ReportError serves a running program and needs neither settings nor a screen: it skips the log
 * or the drawing when one is absent. The other two reporters print to standard error first and
 * then log through LogStartupLine, so a log that cannot be opened costs only the log line.
 */
#include "app/ReportError.h"

#include <cstdio>
#include <cstring>

#include "config/Config.h"
#include "graphics/DirtyRect.h"
#include "graphics/Screen.h"
#include "graphics/Sprite.h"
#include "platform/Files.h"
#include "platform/Fonts.h"
#include "platform/Platform.h"

bool g_errorShown = false;

const char kCheckDisplay[] =
    "Check that DISPLAY (or WAYLAND_DISPLAY) names a running display server that this user may use";

namespace {
const char kFullWidthColon[] = "\x81\x46";   // "："

// The text must not be null, since strlen reads it at once; callers test or replace a null first.
std::string Clip(const char* text)
{
    // callers keep to 255 bytes; a longer text is cut rather than overrun the line
    size_t n = std::strlen(text);
    return std::string(text, n > 255 ? 255 : n);
}
}  // namespace

std::string FormatErrorLine(const std::tm& t, const char* text1, const char* text2, const char* text3)
{
    char stamp[64];
    // tm counts years from 1900 and months from 0: tm_year 100 and tm_mon 0 print as 2000/01.
    std::snprintf(stamp, sizeof stamp, "%d/%02d/%02d(%02d:%02d:%02d)", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    std::string line = stamp;
    line += kFullWidthColon;
    line += Clip(text1 ? text1 : "");
    if (text2) {
        line += "  ";
        line += Clip(text2);
        if (text3) {
            line += "  ";
            line += Clip(text3);
        }
    }
    // Cut before the CR LF goes on, so even a cut line ends properly. A 20-byte stamp, the 2-byte
    // colon and two 255-byte texts with their blanks make 534 bytes, cut to 511.
    if (line.size() > 511)
        line.resize(511);
    return line + "\r\n";
}

void ReportError(const char* text1, const char* text2, const char* text3)
{
    if (!text1)
        text1 = "";
    if (g_config) {
        std::string path = g_config->DataFile("errmes.log");
        if (FILE* f = CPlatform::Get().Files().Open(path, "a+b")) {
            std::time_t now = std::time(nullptr);
            std::tm local{};
            localtime_r(&now, &local);
            std::string line = FormatErrorLine(local, text1, text2, text3);
            std::fwrite(line.data(), 1, line.size(), f);
            std::fclose(f);
        }
    }
    CSprite* base = g_screen ? g_screen->layers[0] : nullptr;
    // a base layer whose picture did not load gets a blank frame, so the report is seen
    if (base && !base->GetSurface() && base->CreateBlank(Size{640, 480}, 0))
        base->visible = 1;
    CPixelSurface* layer0 = base ? base->GetSurface() : nullptr;
    if (layer0) {
        layer0->Fill(nullptr, 0);
        CFontDevice& fonts = CPlatform::Get().Fonts();
        fonts.TextOut(*layer0, 64, 64, Clip(text1).c_str(), 16, 8, 0x000000, true, 0xFFFFFF);
        if (text2) {
            fonts.TextOut(*layer0, 64, 96, Clip(text2).c_str(), 16, 8, 0x000000, true, 0xFFFFFF);
            if (text3)
                fonts.TextOut(*layer0, 64, 128, Clip(text3).c_str(), 16, 8, 0x000000, true, 0xFFFFFF);
        }
        MarkFrameDirty(&kFullFrame);
        // Set only once the report is drawn; without a base surface the flag stays as it was and
        // the log and trace carry the report.
        g_errorShown = true;
    }
    CPlatform::Get().Trace((std::string("ReportError -> ") + text1 + (text2 ? std::string("  ") + text2 : "") +
                            (text2 && text3 ? std::string("  ") + text3 : "") + "\n")
                               .c_str());
}

namespace {

void LogStartupLine(const std::string& line)
{
    CFileSystem local;
    const CFileSystem& fs = CPlatform::Exists() ? CPlatform::Get().Files() : local;
    std::string path;
    if (g_config) {
        path = g_config->DataFile("errmes.log");
    } else {
        // Read into a temporary, so g_config stays null for the rest of the start-up.
        CConfig settings;
        settings.Load();
        path = settings.DataFile("errmes.log");
    }
    if (FILE* f = fs.Open(path, "a+b")) {
        std::time_t now = std::time(nullptr);
        std::tm t{};
        localtime_r(&now, &t);
        // Passed as text1, the line is clipped to 255 bytes here, while standard error has it
        // whole.
        const std::string logged = FormatErrorLine(t, line.c_str(), nullptr, nullptr);
        std::fwrite(logged.data(), 1, logged.size(), f);
        std::fclose(f);
    }
}

}  // namespace

void ReportStartupFailure(const std::string& what, const std::string& check)
{
    const std::string line = "Tamberin: " + what + ". " + check + ".";
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    LogStartupLine(line);
}

int ReportUncaughtFailure(const char* what) noexcept
{
    // the line goes out before anything is allocated: memory may still be short
    std::fprintf(stderr, "Tamberin: stopped: %s. The saved games are as they were last saved.\n", what);
    std::fflush(stderr);
    // An exception leaving a noexcept function would call std::terminate, so building the string
    // and logging both stay inside the try.
    try {
        // without a platform there is no data folder to find
        if (CPlatform::Exists())
            LogStartupLine(std::string("Tamberin: stopped: ") + what + ".");
    } catch (...) {
        // no log then: standard error has the report
    }
    return 1;
}
