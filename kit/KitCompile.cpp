// tamberin-kit compile: story source -> .sct (and, with --marks, the read-marks file).
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "kit/KitCommand.h"
#include "kit/story/StoryCompiler.h"

// Writes through a temporary file in the same directory and renames it into place, so that
// a failed write never leaves a half-written file under the real name.
static bool WriteAtomically(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // The process number in the name keeps two runs with the same output from writing into one
    // temporary file.
    std::string tmp = path + ".tmp" + std::to_string(getpid());
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f)
        return false;
    // An empty vector may hand out a null pointer, so fwrite is not called for it and an empty
    // file results.
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The calls stand left of the && so that both run even after a failed write. A full disk may
    // show only at the flush or the close.
    ok = std::fflush(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (ok && std::rename(tmp.c_str(), path.c_str()) == 0)
        return true;
    std::remove(tmp.c_str());
    return false;
}

static int Compile(const std::vector<std::string>& args)
{
    std::string src, out, marks, wrap;
    // A third positional argument clears src and ends the loop, so the check below prints the
    // usage text.
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--marks" && i + 1 < args.size())
            marks = args[++i];
        else if (args[i] == "--wrap" && i + 1 < args.size())
            wrap = args[++i];
        else if (src.empty())
            src = args[i];
        else if (out.empty())
            out = args[i];
        else
            src.clear(), i = args.size();
    }
    if (src.empty() || out.empty() || (!wrap.empty() && wrap != "words" && wrap != "bytes")) {
        std::fprintf(stderr, "usage: tamberin-kit compile SRC OUT.sct [--marks AT] [--wrap words|bytes]\n");
        return 2;
    }
    StoryCompileOptions options;
    // A rule given with --wrap wins; the game's own rule is asked for only without it.
    if (!wrap.empty()) {
        options.wrap = wrap == "words" ? WrapRule::Words : WrapRule::Bytes;
    } else {
        // the script lands in the game's data folder, beside its game.ini
        options.wrap = GameWrapRule(std::filesystem::path(out).parent_path().string());
    }
    StoryCompileResult r = CompileStoryFile(src, {}, options);
    // Diagnostics are printed before the result is looked at, so those of a successful compile are
    // seen too.
    for (const StoryDiagnostic& d : r.diagnostics)
        std::fprintf(stderr, "%s\n", d.FormatWithSource().c_str());
    if (!r.ok) {
        int n = r.ErrorCount();
        std::fprintf(stderr, "%d error%s; %s not written\n", n, n == 1 ? "" : "s", out.c_str());
        return 1;
    }
    if (!WriteAtomically(out, r.script)) {
        std::fprintf(stderr, "tamberin-kit compile: cannot write %s\n", out.c_str());
        return 1;
    }
    // The marks are written only after the script is in place, so a failure here gives status 1
    // although OUT already holds the new script.
    if (!marks.empty() && !WriteAtomically(marks, r.readMarks)) {
        std::fprintf(stderr, "tamberin-kit compile: cannot write %s\n", marks.c_str());
        return 1;
    }
    return 0;
}

static CKitCommand g_compile("compile", "compile SRC OUT.sct [--marks AT] [--wrap words|bytes]  story source to a script (and its read marks)",
                             Compile);
