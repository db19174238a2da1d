// tamberin-kit list: the entry table of an archive.
#include <cstdio>
#include <string>
#include <vector>

#include "kit/KitCommand.h"
#include "resource/ArcFile.h"

// Lists go to stdout and messages to stderr, so redirected output holds only member lines. The
// exit status is 2 for wrong usage and 1 when the archive does not open.
static int List(const std::vector<std::string>& args)
{
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: tamberin-kit list ARC\n");
        return 2;
    }
    CArcFile arc;
    if (!arc.Open(args[0].c_str())) {
        std::fprintf(stderr, "tamberin-kit list: %s\n", arc.Error().c_str());
        return 1;
    }
    // Damage is reported but does not stop the listing or change the exit status of 0.
    if (!arc.Damage().empty())
        std::fprintf(stderr, "tamberin-kit list: %s\n", arc.Damage().c_str());
    for (const CArcFile::Entry& e : arc.Entries()) {
        if (e.name[0])   // damaged entries are kept nameless
            std::printf("%-15s %10u %10u\n", e.name, e.offset, e.size);
    }
    return 0;
}

static CKitCommand g_list("list", "list ARC                              one line per member: name, offset, size", List);
