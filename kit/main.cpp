// tamberin-kit: the creator tools (archives, pictures, masks, scripts).
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "kit/KitCommand.h"

static void Usage(FILE* out)
{
    std::fprintf(out, "usage: tamberin-kit COMMAND [ARGS...] | --help | --version\n\ncommands:\n");
    for (const CKitCommand* c : CKitCommand::All())
        std::fprintf(out, "  %s\n", c->usage);
}

static int Run(int argc, char** argv)
{
    if (argc < 2 || !std::strcmp(argv[1], "help") || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        Usage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    if (!std::strcmp(argv[1], "--version")) {
        std::puts("tamberin-kit " TB_VERSION);
        return 0;
    }
    for (const CKitCommand* c : CKitCommand::All()) {
        if (!std::strcmp(c->name, argv[1]))
            return c->run(std::vector<std::string>(argv + 2, argv + argc));
    }
    std::fprintf(stderr, "tamberin-kit: unknown %s '%s'\n", argv[1][0] == '-' ? "option" : "command", argv[1]);
    Usage(stderr);
    return 2;
}

int main(int argc, char** argv)
{
    // the tools do not throw: what reaches here came from a library (most likely memory
    // running out), and ends the command with a report instead of an abort
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("tamberin-kit: out of memory\n", stderr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tamberin-kit: stopped: %s\n", e.what());
    }
    return 1;
}
