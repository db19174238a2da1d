/*
 * Builds the helpful tail of compiler messages: the argument list of a command, and a suggestion
 * for a name that was not found. Argument lists come from a constant table, with a fallback built
 * from the command's argument kinds. Suggestions come from measuring the edit distance to each
 * candidate, with a limit that tightens as better ones turn up. The functions keep no state
 * between calls.
 */
#include "kit/story/Hints.h"

#include <algorithm>
#include <cstring>

#include "script/ScriptFormat.h"

namespace story {

namespace {

// What each argument means, as the command reference (docs/story-language.md) names them.
const struct {
    // Compared through sct::NamesEqual in table order, so the first matching row wins.
    const char* command;
    // Returned word for word, so the names are joined by a comma and a space, as in the fallback.
    const char* args;
} kArgNames[] = {
    {"CheckIndex", "size, index"},
    {"CallBlock", "block"},
    {"StrCopy", "dst, src"},
    {"StrAppend", "dst, src"},
    {"StrCompare", "a, b"},
    {"StrLength", "text"},
    {"StrSub", "dst, src, first, last"},
    {"StrToInt", "text"},
    {"IntToStr", "dst, value"},
    {"IntToWideStr", "dst, value"},
    {"Text", "text"},
    {"AddChoice", "text, value"},
    {"ShowName", "text"},
    {"Font", "size"},
    {"TextColor", "r, g, b"},
    {"ShadowColor", "r, g, b"},
    {"HeroName", "dst, which"},
    {"Random", "n"},
    {"ShuffleDeck", "n"},
    {"Wait", "tenths"},
    {"StartTimer", "timer, tenths"},
    {"LoadImage", "image"},
    {"Image", "image"},
    {"ShowImage", "image"},
    {"HideImage", "image"},
    {"RemoveImage", "image"},
    {"DeleteImage", "image"},
    {"ChangeImage", "image"},
    {"ImageWith", "image, kind"},
    {"ShowImageWith", "image, kind"},
    {"DeleteImageWith", "image, kind"},
    {"ChangeImageWith", "image, kind"},
    {"ChangeImageInPlace", "image, kind"},
    {"EventImage", "image, kind, picture"},
    {"Transition", "kind"},
    {"FadeToBlack", "kind"},
    {"FadeFromBlack", "kind"},
    {"FadeToWhite", "kind"},
    {"FadeFromWhite", "kind"},
    {"Unfreeze", "kind"},
    {"MoveChar", "slot, new slot, x, tenths"},
    {"TransitionParams", "a, b, c, d"},
    {"GreyBackground", "picture"},
    {"SepiaBackground", "picture"},
    {"GreyTone", "on"},
    {"SepiaTone", "on"},
    {"FilterRedraw", "slot mask, kind"},
    {"CreatLayer", "slot, width, height"},
    {"DrawLayer", "src, x, y, dst, left, top, right, bottom"},
    {"SetDrawPoint", "slot, x, y"},
    {"SetDrawRect", "slot, x, y, left, top, right, bottom"},
    {"DeleteLayer", "slot"},
    {"PlayBgm", "sound, loop"},
    {"PlaySe", "sound, loop"},
    {"StopSe", "sound"},
    {"FadeInBgm", "sound, time, loop"},
    {"FadeInSe", "sound, time, loop"},
    {"FadeOutBgm", "sound, time"},
    {"FadeOutSe", "sound, time"},
    {"CrossFadeBgm", "sound, time, loop"},
    {"Voice", "voice"},
    {"CharVoice", "character, number"},
    {"BgmSwitch", "on"},
    {"SeSwitch", "on"},
    {"VoiceSwitch", "on"},
    {"CalendarDay", "day"},
    {"AllowMenu", "on"},
    {"SetFlag", "bit"},
    {"Shake", "duration, period, pattern"},
    {"WaitTimer", "timer"},
    {"WaitClick", "tenths"},
    {"Gauge", "level"},
    {"TestFlag", "bit"},
    {"UnlockScene", "scene"},
};

// Folds ASCII letters only; the bytes of multi-byte characters pass unchanged, whatever the
// locale.
char Fold(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// The edit distance, or limit + 1 once it is sure to exceed limit: the lengths alone may say so,
// and so does a row whose every cell does (a misspelt name is tried against every candidate,
// and a long one would cost its length times theirs each time).
size_t EditDistance(std::string_view a, std::string_view b, size_t limit)
{
    // Each edit changes the length by at most one, so the difference is a lower bound: lengths 4
    // and 8 with limit 2 return 3 at once.
    if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > limit)
        return limit + 1;
    // One row of the table is enough: row[j] is the distance from the first i characters of a to
    // the first j of b. For i = 0 that is j insertions.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diag = row[0];
        row[0] = i;
        size_t least = row[0];
        for (size_t j = 1; j <= b.size(); ++j) {
            // Saved before row[j] is overwritten, because the next column needs the previous row's
            // value as its diagonal.
            const size_t up = row[j];
            const size_t cost = Fold(a[i - 1]) == Fold(b[j - 1]) ? 0 : 1;
            // The choices are to drop a character, add one, or match or replace one. Swapped
            // letters count as two edits, so "Wiat" is 2 away from "Wait".
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + cost});
            least = std::min(least, row[j]);
            diag = up;
        }
        // Later rows cannot fall below the least cell of this one, so the result is already over
        // the limit.
        if (least > limit)
            return limit + 1;
    }
    return std::min(row[b.size()], limit + 1);
}

}  // namespace

std::string DidYouMean(std::string_view name, const std::vector<std::string>& candidates)
{
    // short names allow one slip, longer ones two or three: beyond that a guess misleads
    const size_t allowed = name.size() <= 3 ? 1 : name.size() <= 7 ? 2 : 3;
    const std::string* best = nullptr;
    // One above what is allowed, so the same comparison serves for the first find and for later,
    // better ones.
    size_t bestDistance = allowed + 1;
    for (const std::string& c : candidates) {
        // Only a strictly nearer candidate matters, which also keeps the first of equals. The
        // subtraction cannot wrap, since an accepted distance is at least 1.
        const size_t d = EditDistance(name, c, bestDistance - 1);
        // Distance 0 is the same name apart from letter case and is no suggestion. A distance as
        // large as the candidate's length would mean that nothing of it need match.
        if (d > 0 && d < bestDistance && d < c.size()) {
            best = &c;
            bestDistance = d;
        }
    }
    return best ? " (did you mean '" + *best + "'?)" : "";
}

std::string CommandArguments(const sct::CommandInfo& info)
{
    for (const auto& a : kArgNames)
        if (sct::NamesEqual(a.command, info.name))
            return a.args;
    // a command the table does not name: the kinds of its arguments
    std::string s;
    // Args of "is" give "number, text"; a letter not listed here becomes "value".
    for (const char* k = info.args; *k; ++k) {
        if (!s.empty())
            s += ", ";
        s += *k == 'i' ? "number" : *k == 'w' ? "string variable" : *k == 's' ? "text" : "value";
    }
    return s;
}

}  // namespace story
