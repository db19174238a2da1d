/*
 * Finds the pictures folder and saves a frame there under a name made from the time. ScreenshotDir
 * tries the environment, then the user-dirs file, then a default under the home folder.
 * SaveScreenshot creates the folder, picks a free name and hands the packed pixels to WritePngRgb.
 */
#include "platform/Screenshot.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/PixelSurface.h"
#include "platform/Png.h"

namespace {
std::string Home()
{
    const char* h = std::getenv("HOME");
    return h && *h ? h : ".";
}

// The value of XDG_PICTURES_DIR in user-dirs.dirs: a quoted path that may start with $HOME.
std::string FromUserDirs()
{
    const char* cfg = std::getenv("XDG_CONFIG_HOME");
    std::string file = (cfg && *cfg ? std::string(cfg) : Home() + "/.config") + "/user-dirs.dirs";
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const std::string key = "XDG_PICTURES_DIR=";
        // The key must stand at the start of the line, so lines commented out with '#' do not
        // match. The first match decides.
        if (line.compare(0, key.size(), key) != 0)
            continue;
        std::string v = line.substr(key.size());
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
            v = v.substr(1, v.size() - 2);
        // With HOME as /home/x, "$HOME/Shots" becomes /home/x/Shots.
        if (v.compare(0, 5, "$HOME") == 0)
            v = Home() + v.substr(5);
        // a pictures folder set to the home folder itself means "none"
        if (v.empty() || v == Home() || v == Home() + "/")
            return {};
        return v;
    }
    return {};
}
}  // namespace

std::string ScreenshotDir(const std::string& gameId)
{
    const char* env = std::getenv("XDG_PICTURES_DIR");
    std::string base = env && *env ? env : FromUserDirs();
    if (base.empty())
        base = Home() + "/Pictures";
    if (base.back() != '/')
        base += '/';
    return base + (gameId == "tamberin" ? std::string("Tamberin") : gameId) + "/";
}

std::string SaveScreenshot(const CPixelSurface& frame, const std::string& dir, std::time_t when, std::string* error)
{
    std::error_code ec;
    // With ec this reports failure without throwing; a folder that could not be made shows up as
    // WritePngRgb's error.
    std::filesystem::create_directories(dir, ec);
    std::tm tm{};
    localtime_r(&when, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &tm);
    std::string path;
    for (int n = 1; n < 1000; ++n) {
        // dir is joined as it is, so it must end in '/', as ScreenshotDir's result does.
        path = dir + stamp + (n > 1 ? "-" + std::to_string(n) : std::string()) + ".png";
        if (!std::filesystem::exists(path, ec))
            break;
    }
    std::vector<uint8_t> rgb = SurfaceToRgb(frame);
    if (!WritePngRgb(path, frame.Width(), frame.Height(), rgb.data(), error))
        return {};
    return path;
}
