// tb-demo-assets: draws, synthesises and packs the demo game's data.
//
//   tb-demo-assets --out DIR [--png DIR] [--only NAME...] [--no-sound] [--no-movie]
//
// DIR receives graphic.arc, sound.arc, se.arc, sysvoice.arc, scrvoice.arc, data.arc and op.mpg
// (mask.arc comes from tamberin-kit mask); the PNG directory (default DIR/../png) receives
// every picture as drawn.
// Work is spread over the available cores; the bytes written do not depend on that.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kit/demoassets/Art.h"
#include "kit/demoassets/Output.h"

void SetEventLookup(std::function<const Canvas*(const std::string&)> fn);

namespace {

// Runs fn(i) for i in [0, n) on a few threads.
void ParallelFor(size_t n, const std::function<void(size_t)>& fn)
{
    unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (size_t i; (i = next++) < n;) fn(i);
        });
    for (auto& th : pool) th.join();
}

}   // namespace

int main(int argc, char** argv)
{
    std::string out, png;
    std::vector<std::string> only;
    bool sound = true, movie = true;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--out" && i + 1 < argc) out = argv[++i];
        else if (a == "--png" && i + 1 < argc) png = argv[++i];
        else if (a == "--only" && i + 1 < argc) only.push_back(argv[++i]);
        else if (a == "--no-sound") sound = false;
        else if (a == "--no-movie") movie = false;
        else {
            std::fprintf(stderr, "usage: tb-demo-assets --out DIR [--png DIR] [--only NAME]... [--no-sound] [--no-movie]\n");
            return 2;
        }
    }
    if (out.empty()) {
        std::fprintf(stderr, "tb-demo-assets: --out DIR is required\n");
        return 2;
    }
    if (png.empty()) png = out + "/../png";
    std::string error;
    if (!MakeDirs(out, &error) || !MakeDirs(png, &error) || !InitFonts(&error)) {
        std::fprintf(stderr, "tb-demo-assets: %s\n", error.c_str());
        return 1;
    }

    // Pictures: the event pictures first, since the gallery sheets are made from them.
    std::vector<std::string> names = only.empty() ? AllPictureNames() : only;
    std::vector<Picture> pics(names.size());
    std::vector<size_t> first, second;
    for (size_t i = 0; i < names.size(); ++i)
        (names[i].rfind("sg09", 0) == 0 ? second : first).push_back(i);
    std::atomic<bool> failed{false};
    auto make = [&](size_t i) {
        if (!MakePicture(names[i], pics[i])) {
            std::fprintf(stderr, "tb-demo-assets: unknown picture %s\n", names[i].c_str());
            failed = true;
        }
    };
    ParallelFor(first.size(), [&](size_t k) { make(first[k]); });
    SetEventLookup([&](const std::string& n) -> const Canvas* {
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == n && pics[i].canvas.width) return &pics[i].canvas;
        return nullptr;
    });
    ParallelFor(second.size(), [&](size_t k) { make(second[k]); });
    if (failed) return 1;

    std::vector<std::string> members(pics.size());
    ParallelFor(pics.size(), [&](size_t i) {
        std::string err;
        if (!WritePicturePng(png + "/" + pics[i].name + ".png", pics[i], &err) ||
            !EncodePicture(pics[i], members[i], &err)) {
            std::fprintf(stderr, "tb-demo-assets: %s: %s\n", pics[i].name.c_str(), err.c_str());
            failed = true;
        }
    });
    if (failed) return 1;
    if (only.empty()) {
        std::vector<std::pair<std::string, std::string>> graphic;
        for (size_t i = 0; i < pics.size(); ++i) graphic.emplace_back(pics[i].name, std::move(members[i]));
        if (!WriteArchive(out + "/graphic.arc", graphic, &error) || !WriteArchive(out + "/data.arc", {}, &error) ||
            (sound && !MakeSounds(out, &error)) ||
            (movie && !MakeMovie(out + "/op.mpg", &error))) {
            std::fprintf(stderr, "tb-demo-assets: %s\n", error.c_str());
            return 1;
        }
    }
    return 0;
}
