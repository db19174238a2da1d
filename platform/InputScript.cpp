/*
 * Turns a text script into a list of timed actions. Load reads the file and passes its text to
 * Parse, which goes line by line: a wait advances a running clock, and the other commands are
 * stamped with its present value and appended. Key and pad names are resolved while parsing, so a
 * misspelt name stops the parse and not the run. Parsing ends at the first bad line, and the
 * actions read before it stay in the list.
 */
#include "platform/InputScript.h"

#include <cctype>
#include <fstream>
#include <sstream>

#include "platform/Gamepad.h"
#include "platform/Types.h"

uint32_t CInputScript::KeyCode(const std::string& raw)
{
    std::string n;
    for (char c : raw)
        n += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const struct {
        const char* name;
        uint32_t code;
    } table[] = {
        {"enter", VK_RETURN}, {"return", VK_RETURN}, {"space", VK_SPACE}, {"ctrl", VK_CONTROL},
        {"control", VK_CONTROL}, {"alt", VK_MENU}, {"esc", VK_ESCAPE}, {"escape", VK_ESCAPE},
        {"left", VK_LEFT}, {"up", VK_UP}, {"right", VK_RIGHT}, {"down", VK_DOWN}, {"pageup", VK_PRIOR},
        {"pagedown", VK_NEXT}, {"home", VK_HOME}, {"end", VK_END}, {"insert", VK_INSERT},
        {"delete", VK_DELETE}, {"backspace", VK_BACK}, {"tab", VK_TAB}, {"shift", VK_SHIFT},
        {"f1", VK_F1}, {"f2", VK_F2}, {"f3", VK_F3}, {"f4", VK_F4}, {"f5", VK_F5},
        {"f6", VK_F6}, {"f7", VK_F7}, {"f8", VK_F8}, {"f9", VK_F9}, {"f10", VK_F10}, {"f11", VK_F11},
        {"f12", VK_F12}, {"printscreen", VK_SNAPSHOT}, {"print", VK_SNAPSHOT},
    };
    // Named keys are tried first. What remains is a single letter or digit, whose virtual-key code
    // is its uppercase ASCII value: "a" gives 0x41.
    for (const auto& e : table)
        if (n == e.name)
            return e.code;
    if (n.size() == 1 && std::isalnum(static_cast<unsigned char>(n[0])))
        return static_cast<uint32_t>(std::toupper(static_cast<unsigned char>(n[0])));
    // No virtual key has the code 0, so Parse can use the result directly as its test.
    return 0;
}

bool CInputScript::Parse(const std::string& text, const std::string& fileName, std::string* error)
{
    // An object can parse again; actions of an earlier script do not mix with the new ones.
    actions_.clear();
    std::istringstream in(text);
    std::string line;
    uint32_t now = 0;
    int lineNo = 0;
    // Returns false so that a bad line can be left with a single return statement. The caller may
    // pass a null error when the message is not wanted.
    auto fail = [&](const std::string& msg) {
        if (error)
            *error = fileName + ":" + std::to_string(lineNo) + ": " + msg;
        return false;
    };
    while (std::getline(in, line)) {
        ++lineNo;
        // The '#' starts a comment wherever it stands, also within a file name or IME text.
        size_t hash = line.find('#');
        std::string body = hash == std::string::npos ? line : line.substr(0, hash);
        std::istringstream ls(body);
        std::string cmd;
        // Blank and comment lines are skipped after lineNo was raised, so reported line numbers
        // match the file.
        if (!(ls >> cmd))
            continue;
        CInputAction a;
        // With "wait 100", "key a", "wait 50", "key b" the two keys get the times 100 and 150.
        a.at = now;
        a.line = lineNo;
        // Both coordinates must fit a signed 16-bit value: 32767 passes, 32768 is refused.
        auto xy = [&]() -> bool {
            if (!(ls >> a.x >> a.y))
                return false;
            return a.x >= -32768 && a.x < 32768 && a.y >= -32768 && a.y < 32768;
        };
        // Takes what is left of the line without its leading blanks, so that IME text may contain
        // spaces.
        auto rest = [&]() {
            std::string r;
            std::getline(ls, r);
            size_t b = r.find_first_not_of(" \t");
            return b == std::string::npos ? std::string() : r.substr(b);
        };
        if (cmd == "wait") {
            long ms = -1;
            if (!(ls >> ms) || ms < 0)
                return fail("wait needs a number of milliseconds");
            // A wait leaves no action of its own; it moves the time of those that follow.
            now += static_cast<uint32_t>(ms);
            continue;
        } else if (cmd == "move" || cmd == "click" || cmd == "rclick" || cmd == "press" || cmd == "release") {
            if (!xy())
                return fail(cmd + " needs X Y");
            a.kind = cmd == "move" ? CInputAction::Move
                   : cmd == "click" ? CInputAction::Click
                   : cmd == "rclick" ? CInputAction::RClick
                   : cmd == "press" ? CInputAction::Press
                                    : CInputAction::Release;
        } else if (cmd == "key" || cmd == "keydown" || cmd == "keyup") {
            std::string name;
            // The code is stored and tested in one step. The name is declared outside so that the
            // message can quote it, and it is empty when the line ends after the command.
            if (!(ls >> name) || !(a.key = KeyCode(name)))
                return fail("unknown key '" + name + "'");
            a.kind = cmd == "key" ? CInputAction::Key : cmd == "keydown" ? CInputAction::KeyDown : CInputAction::KeyUp;
        } else if (cmd == "pad" || cmd == "paddown" || cmd == "padup") {
            std::string name;
            int b = -1;
            // Button 0 is a valid result, so the test is for a negative number, made on the signed
            // value before it is stored as unsigned.
            if (!(ls >> name) || (b = PadButtonOf(name)) < 0)
                return fail("unknown pad button '" + name + "'");
            a.key = static_cast<uint32_t>(b);
            a.kind = cmd == "pad" ? CInputAction::Pad : cmd == "paddown" ? CInputAction::PadDown : CInputAction::PadUp;
        } else if (cmd == "padaxis") {
            std::string name;
            int axis = -1;
            long v = 0;
            if (!(ls >> name) || (axis = PadAxisOf(name)) < 0)
                return fail("unknown pad axis '" + name + "'");
            if (!(ls >> v) || v < -32768 || v > 32767)
                return fail("padaxis needs a value from -32768 to 32767");
            a.key = static_cast<uint32_t>(axis);
            a.value = static_cast<int>(v);
            a.kind = CInputAction::PadAxis;
        } else if (cmd == "wheel") {
            std::string dir;
            // A missing word leaves dir empty, which fails the comparison below like a wrong word
            // does.
            ls >> dir;
            if (dir != "up" && dir != "down")
                return fail("wheel needs up or down");
            a.kind = dir == "up" ? CInputAction::WheelUp : CInputAction::WheelDown;
        } else if (cmd == "shot") {
            // The file name is a single word and ends at the first blank.
            if (!(ls >> a.text))
                return fail("shot needs a file name");
            a.kind = CInputAction::Shot;
        } else if (cmd == "quit") {
            a.kind = CInputAction::Quit;
        } else if (cmd == "screen") {
            std::string what;
            if (!(ls >> what) || what != "toggle")
                return fail("screen needs toggle");
            a.kind = CInputAction::ScreenToggle;
        } else if (cmd == "focus") {
            std::string what;
            ls >> what;
            if (what != "lose" && what != "gain")
                return fail("focus needs lose or gain");
            a.kind = what == "lose" ? CInputAction::FocusLose : CInputAction::FocusGain;
        } else if (cmd == "ime") {
            std::string sub;
            ls >> sub;
            if (sub == "compose")
                a.kind = CInputAction::ImeCompose;
            else if (sub == "commit")
                a.kind = CInputAction::ImeCommit;
            else if (sub == "clear")
                a.kind = CInputAction::ImeClear;
            else
                return fail("ime needs compose, commit or clear");
            a.text = rest();
        } else {
            return fail("unknown command '" + cmd + "'");
        }
        std::string extra;
        // Compose and commit are exempt because their text already took the rest of the line.
        // Elsewhere leftovers are an error: "click 1 2 3" fails on '3'.
        if (a.kind != CInputAction::ImeCompose && a.kind != CInputAction::ImeCommit && (ls >> extra))
            return fail("unexpected '" + extra + "'");
        actions_.push_back(a);
    }
    return true;
}

// Goes by the parsed list, so it answers for the last Parse or Load and is false for an empty
// script.
bool CInputScript::UsesPad() const
{
    for (const auto& a : actions_)
        if (a.kind == CInputAction::Pad || a.kind == CInputAction::PadDown || a.kind == CInputAction::PadUp ||
            a.kind == CInputAction::PadAxis)
            return true;
    return false;
}

// Parse gets the path as its file name, so messages for bad lines start with it. When the file
// cannot be opened, the actions of an earlier script remain, since clearing happens in Parse.
bool CInputScript::Load(const std::string& path, std::string* error)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        if (error)
            *error = path + ": cannot open";
        return false;
    }
    std::stringstream ss;
    ss << f.rdbuf();
    return Parse(ss.str(), path, error);
}
