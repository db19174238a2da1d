// Any text given to the story compiler: it reports errors, never crashes; what it compiles
// disassembles without faults.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kit/story/StoryCompiler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string src(reinterpret_cast<const char*>(data), size);
    // includes resolve to the same input, so the include path is exercised without files
    StoryCompileResult r = CompileStory("fuzz.story", src, [&](const std::string&, std::string& out) {
        out = "var included_x\n";
        return true;
    });
    if (r.ok) {
        DisasmResult d = DisassembleScript(r.script);
        if (!d.ok())
            std::abort();
    }
    return 0;
}
