/*
 * Translates pad button and axis names to their enum numbers and back through two name tables,
 * whose order has to match PadButton and PadAxis because the index found is the number returned.
 */
#include "platform/Gamepad.h"

#include <cctype>

namespace {
const char* const kButtonNames[kPadButtons] = {"a", "b", "x", "y", "back", "guide", "start", "leftstick",
                                               "rightstick", "leftshoulder", "rightshoulder", "dpup", "dpdown",
                                               "dpleft", "dpright"};
const char* const kAxisNames[kPadAxes] = {"leftx", "lefty", "rightx", "righty", "triggerleft", "triggerright"};

// The input is lowercased before comparing, so the table entries must be lowercase themselves:
// "DPUp" becomes "dpup" and gives 11.
template <size_t N>
int Find(const char* const (&names)[N], const std::string& raw)
{
    std::string n;
    for (char c : raw)
        n += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (size_t i = 0; i < N; ++i)
        if (n == names[i])
            return static_cast<int>(i);
    return -1;
}
}  // namespace

int PadButtonOf(const std::string& name) { return Find(kButtonNames, name); }
int PadAxisOf(const std::string& name) { return Find(kAxisNames, name); }
const char* PadButtonName(int b) { return b >= 0 && b < kPadButtons ? kButtonNames[b] : "?"; }
const char* PadAxisName(int a) { return a >= 0 && a < kPadAxes ? kAxisNames[a] : "?"; }
