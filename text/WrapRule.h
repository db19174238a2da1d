// Where the message window breaks its lines. The default fills each line to 50 bytes, the
// rule for Japanese text; a game may choose to keep half-width words whole instead
// ("[Text] Wrap=words" in its game.ini). The window, and through its page lines the backlog
// and every redraw, and the story compiler's page checks all decide through BreakAt.
#pragma once

#include <cstdint>
#include <string>

enum class WrapRule { Bytes, Words };

// The rule the game in `dataDir` asks for in its manifest ([Text] Wrap): "words" gives Words;
// no manifest, no such key or any other value gives Bytes.
WrapRule GameWrapRule(const std::string& dataDir);

// The rule of the game being played; set once where the data folder is known.
void SetWrapRule(WrapRule rule);
WrapRule CurrentWrapRule();

constexpr int kLineLimitBytes = 50;

enum class LineBreak {
    None,     // the character goes on this line
    Before,   // a new line starts before it
    Hang,     // it is written on this line past the limit, and a new line follows it
};

// The placement of the next character `ch` (n = 1 or 2 bytes) on a line that holds `column`
// bytes. `ch` points into the page's NUL-terminated text (codes still in it), so that a word
// can be measured ahead; `afterWord` says the character written before it was a word byte.
LineBreak BreakAt(WrapRule rule, int column, const uint8_t* ch, int n, bool afterWord);

// Bytes of half-width Latin words: printable ASCII but the blank. Half-width kana are not
// words, so Japanese text breaks as it always has.
inline bool IsWordByte(uint8_t c) { return c > 0x20 && c < 0x7F; }

// The printed length in bytes of the word that starts at `ch`, with the codes inside it
// ("#+", "##", "#05") passed over; `lastHangs` tells whether its last byte may hang.
int WordLength(const uint8_t* ch, bool* lastHangs);
