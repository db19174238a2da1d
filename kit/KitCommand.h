// Registration of tamberin-kit commands: each command file defines one static
// CKitCommand, and main() dispatches on the first argument.
#pragma once

#include <string>
#include <vector>

struct CKitCommand {
    using Fn = int (*)(const std::vector<std::string>& args);  // args after the command name
    const char* name;
    const char* usage;   // one line, shown by "tamberin-kit help"
    Fn run;
    CKitCommand(const char* name, const char* usage, Fn run);
    static const std::vector<const CKitCommand*>& All();
};
