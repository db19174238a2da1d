// The story-language compiler and the disassembler of compiled scripts, as a library:
// tamberin-kit's compile/disasm commands, the tests and the demo build call these directly.
// The language is described in docs/story-language.md.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "text/WrapRule.h"

struct StoryDiagnostic {
    std::string file;
    int line = 0;     // 1-based; 0 when the message is about the file as a whole
    int column = 0;   // 1-based, in characters
    bool warning = false;
    std::string message;
    std::string sourceLine;   // the line the message is about, as the file holds it ("" for none)
    // "file:line:column: message" ("warning: " before the message for warnings).
    std::string Format() const;
    // Format(), then the source line and a caret under the column, as C compilers show them.
    std::string FormatWithSource() const;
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

struct StoryCompileOptions {
    WrapRule wrap = WrapRule::Bytes;   // the game's line breaking, for the page checks
};

// Compiles source text; `path` names it in diagnostics and anchors relative includes.
// Without a reader, includes are read from the file system.
StoryCompileResult CompileStory(const std::string& path, const std::string& source,
                                const StoryFileReader& reader = {}, const StoryCompileOptions& options = {});
// Reads and compiles a file.
StoryCompileResult CompileStoryFile(const std::string& path, const StoryFileReader& reader = {},
                                    const StoryCompileOptions& options = {});

// An argument's value when the file fixes it: a constant number, or a constant string (the
// Shift-JIS bytes). Variables and computed values are not known before the story runs.
struct DisasmValue {
    bool known = false;
    bool isText = false;
    int32_t number = 0;
    std::string text;
};

// One command as the disassembler decoded it (used by round-trip checks and the data check).
struct DisasmCommand {
    std::string block;
    uint32_t position = 0;        // of the command opcode inside the block
    std::string name;             // command name, or "command(cat/code)" when unknown
    uint8_t category = 0;
    int32_t code = 0;
    std::vector<std::string> args;   // decoded values: numbers, quoted strings, or "?" when unknown
    std::vector<DisasmValue> values;   // the same arguments as values
};

// The declaration tables as the file holds them.
struct DisasmSound {
    std::string name;
};
struct DisasmImage {
    std::string file, id;   // file name with extension; the identifier image commands use
    int slot = 0, x = 0, y = 0;
    bool transparent = false;
};

struct DisasmResult {
    std::string listing;               // the readable listing
    std::vector<std::string> faults;   // structural faults found (also in the listing)
    std::vector<DisasmCommand> commands;
    std::vector<DisasmSound> sounds;
    std::vector<DisasmImage> images;
    std::vector<std::string> blocks;   // block names in table order
    bool ok() const { return faults.empty(); }
};

// Never reads outside `bytes`; faults are reported, not fatal.
DisasmResult DisassembleScript(const std::vector<uint8_t>& bytes);
