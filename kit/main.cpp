// tamberin-kit: the creator tools (archives, pictures, masks, scripts).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kit/KitCommand.h"

static void Usage(FILE* out)
{
    std::fprintf(out, "usage: tamberin-kit COMMAND [ARGS...] | --help | --version\n\ncommands:\n");
    for (const CKitCommand* c : CKitCommand::All())
        std::fprintf(out, "  %s\n", c->usage);
}

int main(int argc, char** argv)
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
