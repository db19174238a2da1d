// Help in the compiler's messages: what a command takes, and the name a misspelt one was meant to be.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sct {
struct CommandInfo;
}

namespace story {

// "slot, new slot, x, tenths"; "" for a command without arguments.
std::string CommandArguments(const sct::CommandInfo& info);

// " (did you mean 'Wait'?)" when one candidate is a few edits from `name` (letter case aside),
// else "". The nearest wins; the first of equals.
std::string DidYouMean(std::string_view name, const std::vector<std::string>& candidates);

}  // namespace story
