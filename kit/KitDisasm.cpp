// tamberin-kit disasm: a readable listing of a .sct; structural faults are listed, not fatal.
#include <cstdio>
#include <string>
#include <vector>

#include "kit/KitCommand.h"
#include "kit/story/StoryCompiler.h"
#include "platform/Files.h"

static int Disasm(const std::vector<std::string>& args)
{
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: tamberin-kit disasm IN.sct\n");
        return 2;
    }
    FILE* f = OpenRegularFile(args[0]);   // a FIFO or a folder is refused, not waited on
    if (!f) {
        std::fprintf(stderr, "tamberin-kit disasm: cannot open %s (not a readable file)\n", args[0].c_str());
        return 1;
    }
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    DisasmResult r = DisassembleScript(bytes);
    std::fwrite(r.listing.data(), 1, r.listing.size(), stdout);
    for (const std::string& fault : r.faults)
        std::fprintf(stderr, "%s: %s\n", args[0].c_str(), fault.c_str());
    return r.ok() ? 0 : 1;
}

static CKitCommand g_disasm("disasm", "disasm IN.sct                         listing of a script, with its faults", Disasm);
