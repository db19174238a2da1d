// The story-language compiler and the disassembler of compiled scripts, as a library:
// tamberin-kit's compile/disasm commands, the tests and the demo build call these directly.
// The language is described in docs/story-language.md.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct StoryDiagnostic {
    std::string file;
    int line = 0;     // 1-based; 0 when the message is about the file as a whole
    int column = 0;   // 1-based, in characters
    bool warning = false;
    std::string message;
    // "file:line:column: message" ("warning: " before the message for warnings).
    std::string Format() const;
};

// Reads a source file (the main file and every include). Returns false when it cannot.
using StoryFileReader = std::function<bool(const std::string& path, std::string& contents)>;

struct StoryCompileResult {
    bool ok = false;                   // no errors (warnings allowed)
    std::vector<uint8_t> script;       // the .sct bytes, empty on errors
    std::vector<uint8_t> readMarks;    // the read-marks file for this script
    std::vector<StoryDiagnostic> diagnostics;   // in source order within each file
    int ErrorCount() const;
};

// Compiles source text; `path` names it in diagnostics and anchors relative includes.
// Without a reader, includes are read from the file system.
StoryCompileResult CompileStory(const std::string& path, const std::string& source,
                                const StoryFileReader& reader = {});
// Reads and compiles a file.
StoryCompileResult CompileStoryFile(const std::string& path, const StoryFileReader& reader = {});

// One command as the disassembler decoded it (used by round-trip checks).
struct DisasmCommand {
    std::string block;
    uint32_t position = 0;        // of the command opcode inside the block
    std::string name;             // command name, or "command(cat/code)" when unknown
    std::vector<std::string> args;   // decoded values: numbers, quoted strings, or "?" when unknown
};

struct DisasmResult {
    std::string listing;               // the readable listing
    std::vector<std::string> faults;   // structural faults found (also in the listing)
    std::vector<DisasmCommand> commands;
    bool ok() const { return faults.empty(); }
};

// Never reads outside `bytes`; faults are reported, not fatal.
DisasmResult DisassembleScript(const std::vector<uint8_t>& bytes);
