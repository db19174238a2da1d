// tamberin-kit web DATA OUT [--engine DIR]: a game's data folder as a static web site. OUT gets
// the page and the engine (from the web build), the data under data/, the movie converted for
// the browser (WebM through the ffmpeg command; without it the game starts at its title as a
// game without a movie does), the font, the file list the page loads, and a note on the
// headers the host must send.
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kit/KitCommand.h"
#include "config/GameManifest.h"
#include "platform/Fonts.h"

namespace fs = std::filesystem;

namespace {

// Files of the engine folder that are copied when present. Only tamberin.wasm is insisted on, by
// the check in Web.
const char* const kEngineFiles[] = {"tamberin.js", "tamberin.wasm", "tamberin.worker.js", "index.html",
                                    "tamberin-page.js", "serve.py"};

std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Flushes before answering, so a full disk is reported as false and not lost in the destructor.
bool WriteAll(const fs::path& p, const std::string& bytes)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
    return bool(out.flush());
}

std::string JsonString(const std::string& s)
{
    std::string o = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\')
            o += '\\', o += char(c);
        else if (c < 0x20) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            o += b;
        } else
            o += char(c);
    }
    return o + "\"";
}

std::string HtmlText(const std::string& s)
{
    std::string o;
    // Each character is replaced on its own, so the & of an inserted entity is not escaped again.
    for (char c : s)
        o += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : std::string(1, c);
    return o;
}

// The manifest's title (UTF-8); empty for a game without one, whose page keeps the engine's.
std::string ManifestTitle(const fs::path& data)
{
    const CGameManifest m = ReadGameManifest(data.string());
    return m.present ? m.title : std::string();
}

bool IsMovie(const fs::path& p)
{
    // The extension is lower-cased before the comparison, so OP.MPG counts as a movie too.
    std::string e = p.extension().string();
    for (char& c : e)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return e == ".mpg" || e == ".mpeg" || e == ".avi" || e == ".mp4";
}

// VP8 and Vorbis: what every desktop browser plays
bool ConvertMovie(const fs::path& from, const fs::path& to)
{
    // ffmpeg is started directly and not through a shell, so spaces and quotes in the paths need
    // no escaping. The result is true only when the child ended normally with status 0.
    pid_t pid = fork();
    if (pid == 0) {
        // Only ffmpeg's standard output is dropped; its error messages still come out on standard
        // error.
        if (!std::freopen("/dev/null", "w", stdout))
            _exit(127);
        execlp("ffmpeg", "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", from.c_str(), "-c:v", "libvpx",
               "-b:v", "2M", "-deadline", "realtime", "-cpu-used", "8", "-c:a", "libvorbis", "-q:a", "4", to.c_str(),
               static_cast<char*>(nullptr));
        // Reached only when ffmpeg could not be started. _exit leaves without flushing the stdio
        // buffers copied from the parent, which could print pending text twice.
        _exit(127);
    }
    int st = 0;
    // A failed fork gives -1, which the first test turns into false before any wait.
    return pid > 0 && waitpid(pid, &st, 0) == pid && WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

fs::path DefaultEngine()
{
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    // an installed kit has the engine beside its other shared files
    if (!ec) {
        // Two levels up from the program: /usr/bin/tamberin-kit gives /usr/share/tamberin/web.
        fs::path installed = self.parent_path().parent_path() / "share/tamberin/web";
        if (fs::exists(installed / "tamberin.wasm"))
            return installed;
    }
#ifdef TB_WEB_ENGINE_DIR
    return TB_WEB_ENGINE_DIR;
#else
    return {};
#endif
}

const char kHeadersNote[] =
    "This folder is a static web site: copy it to any web host.\n\n"
    "The game runs threads, which browsers allow only on pages sent with these two headers:\n\n"
    "    Cross-Origin-Opener-Policy: same-origin\n"
    "    Cross-Origin-Embedder-Policy: require-corp\n\n"
    "Serve .wasm files as application/wasm. To try the game on this machine:\n\n"
    "    python3 serve.py . 8000     # then open http://127.0.0.1:8000/\n";

// Copies the engine, then the data, then the font, and collects a list entry for each data file
// and the font. files.json and the final page come last, built from what was collected. A failed
// copy ends the run with status 1 and leaves in OUT what was already copied.
int Web(const std::vector<std::string>& args)
{
    std::vector<std::string> pos;
    fs::path engine;
    // An unknown option, or --engine without a folder, is stored as an empty position, which the
    // check below answers with the usage text.
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--engine" && i + 1 < args.size())
            engine = args[++i];
        else if (!args[i].empty() && args[i][0] == '-')
            pos.push_back({});
        else
            pos.push_back(args[i]);
    }
    if (pos.size() != 2 || pos[0].empty() || pos[1].empty()) {
        std::fprintf(stderr, "usage: tamberin-kit web DATA OUT [--engine DIR]\n");
        return 2;
    }
    const fs::path data = pos[0], out = pos[1];
    // Either file is enough to take DATA for a game folder.
    if (!fs::exists(data / "main.sct") && !fs::exists(data / "graphic.arc")) {
        std::fprintf(stderr, "tamberin-kit web: %s holds no game (no main.sct or graphic.arc)\n", data.c_str());
        return 1;
    }
    if (engine.empty())
        engine = DefaultEngine();
    if (engine.empty() || !fs::exists(engine / "tamberin.wasm")) {
        std::fprintf(stderr, "tamberin-kit web: no web engine in '%s' (build it with ./web.sh or name it with --engine)\n",
                     engine.c_str());
        return 1;
    }
    std::error_code ec;
    fs::create_directories(out / "data", ec);
    fs::create_directories(out / "fonts", ec);
    // Overwriting lets a second run refresh the same OUT, and brings back the engine's own
    // index.html before the title is put into it.
    for (const char* f : kEngineFiles) {
        if (fs::exists(engine / f) && !fs::copy_file(engine / f, out / f, fs::copy_options::overwrite_existing, ec)) {
            std::fprintf(stderr, "tamberin-kit web: cannot copy %s: %s\n", f, ec.message().c_str());
            return 1;
        }
    }
    std::string files;
    // The comma goes before each entry but the first, as JSON allows none after the last.
    auto add = [&files](const std::string& url, const std::string& path) {
        files += std::string(files.empty() ? "" : ",\n") + "  {\"url\": " + JsonString(url) + ", \"path\": " +
                 JsonString(path) + "}";
    };
    for (auto it = fs::recursive_directory_iterator(data, ec); it != fs::recursive_directory_iterator(); ++it) {
        if (!it->is_regular_file())
            continue;
        // The path below DATA is kept, so subfolders come out the same under data/ and /game/.
        const fs::path rel = fs::relative(it->path(), data);
        fs::path target = out / "data" / rel;
        fs::create_directories(target.parent_path(), ec);
        // A movie op.mpg becomes data/op.webm, listed as /game/op.webm, and the original is not
        // copied. When the conversion fails the movie is left out of the list and the run goes on.
        if (IsMovie(rel)) {
            fs::path webm = fs::path(target).replace_extension(".webm");
            if (!ConvertMovie(it->path(), webm)) {
                std::fprintf(stderr, "tamberin-kit web: %s could not be converted (is ffmpeg installed?); the game "
                                     "goes on without it\n", rel.c_str());
                continue;
            }
            const fs::path relWebm = fs::path(rel).replace_extension(".webm");
            add("data/" + relWebm.generic_string(), "/game/" + relWebm.generic_string());
            continue;
        }
        if (!fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, ec)) {
            std::fprintf(stderr, "tamberin-kit web: cannot copy %s: %s\n", rel.c_str(), ec.message().c_str());
            return 1;
        }
        add("data/" + rel.generic_string(), "/game/" + rel.generic_string());
    }
    // the face the desktop program would draw with, so the page looks the same
    CFontDevice fonts;
    // The face is created first because FaceFile is asked for the file behind it. The copy is
    // called ipag.ttf whichever file that is, so the list entry below can be fixed.
    fonts.CreateFont("", 16, 8);
    if (fonts.FaceFile().empty() || !fs::copy_file(fonts.FaceFile(), out / "fonts/ipag.ttf",
                                                   fs::copy_options::overwrite_existing, ec)) {
        std::fprintf(stderr, "tamberin-kit web: no Japanese font to send with the game (install fonts-ipafont-gothic)\n");
        return 1;
    }
    add("fonts/ipag.ttf", "/fonts/ipag.ttf");
    const std::string title = ManifestTitle(data);
    // An empty title is written as well, so the key is there in either case.
    std::string list = "{\n\"title\": " + JsonString(title) + ",\n\"files\": [\n" + files + "\n]}\n";
    std::string page = ReadAll(out / "index.html");
    if (!title.empty()) {
        // The opening tag is 7 characters long, so the new text replaces what stands between the
        // tags. A page without both tags, in that order, is kept as it is.
        size_t a = page.find("<title>"), b = page.find("</title>");
        if (a != std::string::npos && b != std::string::npos && b > a)
            page = page.substr(0, a + 7) + HtmlText(title) + page.substr(b);
    }
    if (!WriteAll(out / "files.json", list) || !WriteAll(out / "index.html", page) ||
        !WriteAll(out / "HEADERS.txt", kHeadersNote)) {
        std::fprintf(stderr, "tamberin-kit web: cannot write into %s\n", out.c_str());
        return 1;
    }
    std::printf("%s: the game as a web site (see HEADERS.txt for the host's headers)\n", out.c_str());
    return 0;
}

}  // namespace

static CKitCommand g_web("web", "web DATA OUT [--engine DIR]           the game as a static web site, for any web host", Web);
