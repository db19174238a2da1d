// Turns a parsed story program into the parts of a .sct file.
#pragma once

#include "kit/story/Ast.h"
#include "kit/story/ScriptWriter.h"
#include "text/WrapRule.h"

namespace story {

// Reports every error it finds; `out` is complete only when diag has no errors afterwards.
void Generate(const Program& program, CDiagnostics& diag, SctImage& out, WrapRule wrap = WrapRule::Bytes);

}  // namespace story
