/*
 * Turns Japanese text into katakana for speech and splits mixed text into Latin and Japanese runs.
 * KanaReading cuts the text at the words given to SetWordReadings and passes the pieces between
 * them to Analyse, which takes readings from MeCab or, without an analyser, converts only the
 * digit runs. SplitLatinRuns stands apart and shares just the UTF-8 helpers. One mutex guards the
 * word list and the analyser, which is created at first need.
 */
#include "platform/Reading.h"

#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#if TB_HAVE_MECAB
#include <mecab.h>
#endif

namespace {
// One code point from UTF-8 at s[i]; i moves past it. Bad bytes pass one at a time.
uint32_t Next(const std::string& s, size_t& i)
{
    unsigned char c = static_cast<unsigned char>(s[i]);
    // n is the number of continuation bytes told by the lead byte, 0 for ASCII and -1 for a byte
    // that cannot start a character. A sequence cut off by the end of the text is also passed as a
    // single byte, so i moves on at each call and the callers' loops end.
    int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (n <= 0 || i + n >= s.size()) {
        ++i;
        return c;
    }
    // The mask keeps the lead byte's payload bits. For E5 90 9B, n is 2 and the mask 0x0F: 5, then
    // 0x150, then 0x541B, which is 君.
    uint32_t cp = c & (0x3F >> n);
    for (int k = 1; k <= n; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += n + 1;
    return cp;
}

// Full-width ASCII (U+FF01..FF5E) as ASCII; the ideographic space as a blank.
uint32_t Narrow(uint32_t cp)
{
    if (cp >= 0xFF01 && cp <= 0xFF5E)
        return cp - 0xFF01 + 0x21;
    return cp == 0x3000 ? ' ' : cp;
}

bool Letter(uint32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool Digit(uint32_t c) { return c >= '0' && c <= '9'; }

const char* const kDigit[] = {"", "イチ", "ニ", "サン", "ヨン", "ゴ", "ロク", "ナナ", "ハチ", "キュウ"};
const char* const kSingle[] = {"ゼロ", "イチ", "ニ", "サン", "ヨン", "ゴ", "ロク", "ナナ", "ハチ", "キュウ"};

// 1..9999 in katakana, with the sound changes of 300, 600, 800, 3000 and 8000.
std::string UpTo9999(int n, bool leadingOne)
{
    std::string r;
    // Zero places add nothing: 3650 splits into 3, 6, 5, 0 and gives サンゼン, ロッピャク, ゴジュウ. leadingOne
    // matters only when the thousands digit is 1.
    int th = n / 1000, h = n / 100 % 10, t = n / 10 % 10, u = n % 10;
    if (th) {
        r += th == 1 ? (leadingOne ? "イッセン" : "セン") : th == 3 ? "サンゼン" : th == 8 ? "ハッセン" : std::string(kDigit[th]) + "セン";
    }
    if (h)
        r += h == 1 ? "ヒャク" : h == 3 ? "サンビャク" : h == 6 ? "ロッピャク" : h == 8 ? "ハッピャク" : std::string(kDigit[h]) + "ヒャク";
    if (t)
        r += t == 1 ? "ジュウ" : std::string(kDigit[t]) + "ジュウ";
    if (u)
        r += kDigit[u];
    return r;
}

std::vector<std::pair<std::string, std::string>> g_words;   // longest first
std::mutex g_lock;   // the analyser and the words are used by the main thread and the speech worker

#if TB_HAVE_MECAB
mecab_t* g_mecab = nullptr;
// Set once creation has been tried, so that a missing dictionary is not searched for again at each
// call; UseReadingDictionary clears it.
bool g_tried = false;

bool Utf8Dictionary(mecab_t* m)
{
    // The rest of the code passes UTF-8 and compares features with UTF-8 literals, so a dictionary
    // in another charset is refused. The name is lowercased first because its spelling varies.
    const mecab_dictionary_info_t* d = mecab_dictionary_info(m);
    if (!d || !d->charset)
        return false;
    std::string cs;
    for (const char* p = d->charset; *p; ++p)
        cs += static_cast<char>(*p >= 'A' && *p <= 'Z' ? *p - 'A' + 'a' : *p);
    return cs == "utf-8" || cs == "utf8";
}

std::string g_dictionary;   // "" for the system's

mecab_t* Analyser()
{
    // The caller must hold g_lock: this reads and sets g_mecab and g_tried without locking.
    if (g_tried)
        return g_mecab;
    g_tried = true;
    // the UTF-8 IPA dictionary where Debian puts it, else whatever the system's settings name
    std::vector<std::string> args = {"-d /var/lib/mecab/dic/ipadic-utf8", ""};
    // A folder that was set replaces both defaults; if it fails, the system's dictionary is not
    // used instead.
    if (!g_dictionary.empty())
        args = {"-d " + g_dictionary};
    for (const std::string& arg : args) {
        mecab_t* m = mecab_new2(arg.c_str());
        if (m && Utf8Dictionary(m)) {
            g_mecab = m;
            break;
        }
        if (m)
            mecab_destroy(m);
    }
    return g_mecab;
}

// Field k (0-based) of a comma-separated feature string.
std::string Field(const char* feature, int k)
{
    const char* p = feature;
    // Steps over k commas. Field 1 of "名詞,数" is "数", and field 2 is "" because p becomes null when
    // the commas run out.
    for (int i = 0; i < k && p; ++i) {
        p = std::strchr(p, ',');
        if (p)
            ++p;
    }
    if (!p)
        return "";
    const char* e = std::strchr(p, ',');
    return e ? std::string(p, e) : std::string(p);
}
#endif

// Digit runs (ASCII or full-width) replaced by their Japanese reading.
std::string ReadNumbers(const std::string& utf8)
{
    std::string out, digits;
    size_t i = 0;
    auto flush = [&] {
        if (!digits.empty())
            out += NumberReading(digits);
        digits.clear();
    };
    while (i < utf8.size()) {
        // The start of the character is kept so that anything but a digit is copied with its
        // original bytes; narrowing serves only the digit test. "第２５回" becomes "第ニジュウゴ回".
        size_t at = i;
        uint32_t c = Narrow(Next(utf8, i));
        if (Digit(c)) {
            digits += static_cast<char>(c);
            continue;
        }
        flush();
        out.append(utf8, at, i - at);
    }
    flush();
    return out;
}
}  // namespace

std::string NumberReading(const std::string& digits)
{
    // Leading zeros carry no value: "007" is read as 7, and a string of zeros alone gives one ゼロ.
    size_t start = digits.find_first_not_of('0');
    if (start == std::string::npos)
        return digits.empty() ? "" : "ゼロ";
    std::string d = digits.substr(start);
    // Four groups of four digits reach up to チョウ, so 16 digits is the limit. Longer strings are
    // read from the original digits, leading zeros included. The characters index kSingle
    // directly, so the caller must pass ASCII digits only.
    if (d.size() > 16) {
        std::string r;
        for (char c : digits)
            r += kSingle[c - '0'];
        return r;
    }
    static const char* const kUnit[] = {"", "マン", "オク", "チョウ"};
    std::string r;
    // Groups of four are counted from the right, so only the first may be shorter. "12500000"
    // gives 1250 and 0: the first is read イッセンニヒャクゴジュウ plus マン, and the zero group is skipped
    // along with its unit.
    size_t groups = (d.size() + 3) / 4;
    for (size_t g = 0; g < groups; ++g) {
        size_t end = d.size() - 4 * (groups - 1 - g);
        size_t begin = end >= 4 ? end - 4 : 0;
        if (g == 0)
            begin = 0;
        int v = std::stoi(d.substr(begin, end - begin));
        if (!v)
            continue;
        size_t unit = groups - 1 - g;
        // 1000 alone is "セン", but 1000万 is "イッセンマン"; 1兆 is "イッチョウ"
        std::string part = unit == 3 && v == 1 ? "イッ" : v == 1 && unit ? "イチ" : UpTo9999(v, unit > 0);
        r += part + kUnit[unit];
    }
    return r;
}

void UseReadingDictionary(const std::string& dir)
{
#if TB_HAVE_MECAB
    // The lock keeps the old analyser from being destroyed while Analyse is still walking its
    // nodes. The new one is created at the next call to Analyser.
    std::lock_guard<std::mutex> l(g_lock);
    if (g_mecab)
        mecab_destroy(g_mecab);
    g_mecab = nullptr;
    g_tried = false;
    g_dictionary = dir;
#else
    (void)dir;
#endif
}

bool ReadingAnalyserFound()
{
#if TB_HAVE_MECAB
    std::lock_guard<std::mutex> l(g_lock);
    return Analyser() != nullptr;
#else
    return false;
#endif
}

void SetWordReadings(const std::vector<std::pair<std::string, std::string>>& words)
{
    std::lock_guard<std::mutex> l(g_lock);
    g_words.clear();
    // An empty word would match at each position in KanaReading without moving it forward, so it
    // is dropped here.
    for (const auto& w : words)
        if (!w.first.empty())
            g_words.push_back(w);
    // KanaReading takes the first match, so this order makes the longest word win over one that is
    // its prefix. The stable sort lets the earlier of two equal words win.
    std::stable_sort(g_words.begin(), g_words.end(), [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
}

void LoadWordReadings(const std::string& path)
{
    std::vector<std::pair<std::string, std::string>> words;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::string text(64 * 1024, '\0');
        text.resize(std::fread(text.data(), 1, text.size(), f));
        std::fclose(f);
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos)
                end = text.size();
            std::string line = text.substr(at, end - at);
            at = end + 1;
            if (size_t hash = line.find('#'); hash != std::string::npos)
                line.resize(hash);
            // Counting the carriage return as a blank lets files with Windows line ends load too.
            const char* blanks = " \t\r";
            size_t w0 = line.find_first_not_of(blanks);
            if (w0 == std::string::npos)
                continue;
            size_t w1 = line.find_first_of(blanks, w0);
            // A line with a word but no reading is skipped.
            size_t r0 = w1 == std::string::npos ? std::string::npos : line.find_first_not_of(blanks, w1);
            if (r0 == std::string::npos)
                continue;
            size_t r1 = line.find_first_of(blanks, r0);
            words.emplace_back(line.substr(w0, w1 - w0), line.substr(r0, r1 == std::string::npos ? r1 : r1 - r0));
        }
    }
    SetWordReadings(words);
}

namespace {
std::string Analyse(const std::string& utf8);
}

std::string KanaReading(const std::string& utf8)
{
    // the words read as given cut the text; the analyser reads what lies between them
    std::vector<std::pair<std::string, std::string>> words;
    {
        // The words are copied and the lock released before the loop, because Analyse takes the
        // same non-recursive mutex and would deadlock otherwise.
        std::lock_guard<std::mutex> l(g_lock);
        words = g_words;
    }
    std::string out;
    size_t from = 0, i = 0;
    while (i < utf8.size()) {
        const std::pair<std::string, std::string>* hit = nullptr;
        for (const auto& w : words)
            if (utf8.compare(i, w.first.size(), w.first) == 0) {
                hit = &w;
                break;
            }
        if (!hit) {
            // Moves on by a whole character, so a word is never compared from the middle of a
            // valid one.
            Next(utf8, i);
            continue;
        }
        // from marks the end of the last match; the text between it and i has not been read yet.
        out += Analyse(utf8.substr(from, i - from)) + hit->second;
        i += hit->first.size();
        // cut from the name, the analyser would take the honorific for the pronoun
        if (utf8.compare(i, 3, "君") == 0) {
            out += "クン";
            i += 3;
        }
        from = i;
    }
    return out + Analyse(utf8.substr(from));
}

namespace {
std::string Analyse(const std::string& utf8)
{
    if (utf8.empty())
        return "";
#if TB_HAVE_MECAB
    // Held to the end: the nodes belong to the shared analyser and are valid only until its next
    // parse.
    std::lock_guard<std::mutex> l(g_lock);
    mecab_t* m = Analyser();
    if (!m)
        return ReadNumbers(utf8);
    // full-width digits as ASCII: the dictionary reads those one by one, as digits
    std::string text;
    for (size_t i = 0; i < utf8.size();) {
        size_t at = i;
        uint32_t c = Narrow(Next(utf8, i));
        if (Digit(c))
            text += static_cast<char>(c);
        else
            text.append(utf8, at, i - at);
    }
    std::string out;
    // The nodes point into text rather than owning copies, so it must stay unchanged during the
    // loop.
    for (const mecab_node_t* n = mecab_sparse_tonode2(m, text.data(), text.size()); n; n = n->next) {
        if (n->stat == MECAB_BOS_NODE || n->stat == MECAB_EOS_NODE)
            continue;
        // MeCab's surface is not null-terminated; length gives its end. rlength also counts the
        // blanks before the word.
        std::string surface(n->surface, n->length);
        // blanks before a word belong to the text
        if (n->rlength > n->length)
            out.append(n->surface - (n->rlength - n->length), n->rlength - n->length);
        std::string kind = Field(n->feature, 1);
        bool number = Field(n->feature, 0) == "名詞" && kind == "数";
        // Numerals written in kanji are tagged as numbers too, but ReadNumbers leaves them
        // unchanged, so they go on to the dictionary reading below.
        if (number && ReadNumbers(surface) != surface) {
            // digits: read as one number with what follows of them
            out += ReadNumbers(surface);
            continue;
        }
        // Field 7 is the reading in the IPA dictionary's layout. Unknown words may have fewer
        // fields, and then the surface stands in for the reading.
        std::string reading = Field(n->feature, 7);
        out += reading.empty() || reading == "*" ? surface : reading;
    }
    return out;
#else
    return ReadNumbers(utf8);
#endif
}
}  // namespace

std::vector<SpeechRun> SplitLatinRuns(const std::string& utf8)
{
    std::vector<SpeechRun> runs;
    auto add = [&](bool latin, const std::string& s) {
        if (s.empty())
            return;
        if (!runs.empty() && runs.back().latin == latin)
            runs.back().utf8 += s;
        else
            runs.push_back({latin, s});
    };
    size_t i = 0;
    std::string japanese;
    while (i < utf8.size()) {
        size_t at = i;
        uint32_t c = Narrow(Next(utf8, i));
        if (!Letter(c)) {
            japanese.append(utf8, at, i - at);
            continue;
        }
        // a Latin run: letters, and the digits, blanks and marks between them
        std::string latin, pending;
        size_t end = at;
        // Rescans from the first letter. end follows the last letter or digit accepted, while
        // marks wait in pending until another one shows that they lie inside the run. A digit
        // cannot open a run: "4A" gives Japanese "4", then Latin "A".
        i = at;
        while (i < utf8.size()) {
            size_t here = i;
            uint32_t d = Narrow(Next(utf8, i));
            if (Letter(d) || (Digit(d) && !latin.empty())) {
                latin += pending;
                pending.clear();
                latin += static_cast<char>(d);
                end = i;
            } else if (d == ' ' || d == '\'' || d == '-' || d == '.' || d == '&' || d == ',' || d == '!' || d == '?' || d == ':') {
                pending += static_cast<char>(d);
            } else {
                i = here;
                break;
            }
        }
        // marks after the last letter stay with the Japanese text that follows
        add(false, japanese);
        japanese.clear();
        add(true, latin);
        // Goes back over the pending marks: in "Hello, 君" the run is "Hello", and ", 君" is scanned
        // again as Japanese. The run has at least one letter, so end lies past at and the loop
        // advances.
        i = end;
    }
    add(false, japanese);
    return runs;
}
