// tamberin-kit pack: builds an archive from files.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kit/KitCommand.h"
#include "resource/ArcWriter.h"

// stat follows links, so a link to a regular file counts as one; a folder or a missing path does
// not.
static bool IsFile(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// "NAME=FILE", or a file whose name up to its first '.' names the member.
static void SplitMemberArg(const std::string& arg, std::string& name, std::string& file)
{
    size_t eq = arg.find('=');
    // An existing file is taken whole even when its name holds a '='. So bg=day.png means member
    // bg from day.png, unless a file called bg=day.png exists.
    if (eq != std::string::npos && eq > 0 && !IsFile(arg)) {
        name = arg.substr(0, eq);
        file = arg.substr(eq + 1);
        return;
    }
    file = arg;
    // Without a '/', rfind gives npos and npos + 1 wraps to 0, which keeps the whole argument.
    // art/bg01.tar.gz becomes the member bg01.
    std::string base = arg.substr(arg.rfind('/') + 1);
    name = base.substr(0, base.find('.'));
}

// Members are added one by one and Write comes last, so a missing file or a refused member ends
// the command before the output is written. Wrong usage returns 2, other failures 1.
static int Pack(const std::vector<std::string>& args)
{
    bool verbose = false;
    std::vector<std::string> rest;
    for (const std::string& a : args) {
        if (a == "-v")
            verbose = true;
        else
            rest.push_back(a);
    }
    if (rest.size() < 2) {
        std::fprintf(stderr, "usage: tamberin-kit pack [-v] OUT.arc FILE|NAME=FILE...\n");
        return 2;
    }
    const std::string& out = rest[0];
    CArcWriter writer;
    size_t total = 0;
    // rest[0] is the output, so i is also the member's number, counted from 1, in the verbose
    // line.
    for (size_t i = 1; i < rest.size(); ++i) {
        std::string name, file;
        SplitMemberArg(rest[i], name, file);
        if (!IsFile(file)) {
            std::fprintf(stderr, "tamberin-kit pack: %s: no such file\n", file.c_str());
            return 1;
        }
        if (!writer.AddFile(name, file)) {
            std::fprintf(stderr, "tamberin-kit pack: %s: %s\n", file.c_str(), writer.Error().c_str());
            return 1;
        }
        struct stat st;
        stat(file.c_str(), &st);
        total += size_t(st.st_size);
        if (verbose)
            std::printf("[%zu/%zu] %s <- %s (%lld bytes)\n", i, rest.size() - 1, name.c_str(), file.c_str(),
                         static_cast<long long>(st.st_size));
    }
    if (!writer.Write(out)) {
        std::fprintf(stderr, "tamberin-kit pack: %s\n", writer.Error().c_str());
        return 1;
    }
    std::printf("packed %zu members (%zu bytes) into %s\n", writer.Count(), total, out.c_str());
    return 0;
}

static CKitCommand g_pack("pack", "pack [-v] OUT.arc FILE|NAME=FILE...   build an archive (member name: file name up to its first '.')",
                          Pack);
