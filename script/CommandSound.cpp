// Sound commands (category 20) and the character voices.
#include <cstdio>

#include "base/StoryFlags.h"
#include "config/Config.h"
#include "script/Script.h"

namespace {

// Two-letter voice prefixes of the seven speaking characters, by character index.
constexpr const char* kVoicePrefix[7] = {"ha", "mi", "ko", "ri", "yu", "sa", "to"};

}  // namespace

// An index outside 0..6 gives null, and _PlayCharacterVoice relies on that as its only check of
// the character number.
const char* ScriptVoicePrefix(int character)
{
    return (character >= 0 && character < 7) ? kVoicePrefix[character] : nullptr;
}

// Builds the voice name from prefix and number, so character 2 with number 37 gives "ko0037". The
// window gets the name before the skip and mute tests, so it is set even when no voice is played.
void CScript::_PlayCharacterVoice(int32_t character, int32_t number)
{
    const char* prefix = ScriptVoicePrefix(character);
    if (!prefix) {
        return;   // no such character: nothing to name
    }
    // %04d pads but does not cut: 12345 gives "ha12345". The longest int32 takes 11 characters, so
    // with the prefix and NUL 14 bytes are enough.
    char name[32];
    std::snprintf(name, sizeof name, "%s%04d", prefix, number);
    _WinSetVoiceName(name);
    if (IsSkipping()) {
        return;
    }
    if ((character == 4 || character == 5) && !secondVoiceOn) {
        return;
    }
    _SndPlayVoice(name);
}

// Each case reads its arguments first and does nothing when one cannot be read. IsSoundDeclared
// stands last in its chains because name is null until _ArgStr has filled it.
void CScript::_CmdSound(int32_t sub)
{
    const char* name = nullptr;
    int32_t a = 0, b = 0;
    // fades run only when nothing skips and screen effects are on
    bool fades = !IsSkipping() && g_config && g_config->effects;
    switch (sub) {
    case 0:
    case 2:
        if (_ArgStr(1, name) && _ArgInt(2, a) && IsSoundDeclared(name)) {
            sub == 0 ? _SndPlayBgm(name, a != 0) : _SndPlaySe(name, a != 0);
        }
        break;
    case 1:
        _SndStopBgm();
        break;
    case 3:
        if (_ArgStr(1, name)) {
            _SndStopSe(name);
        }
        break;
    case 4:
        if (_ArgStr(1, name)) {
            _WinSetVoiceName(name);
            if (!IsSkipping()) {
                _SndPlayVoice(name);
            }
        }
        break;
    case 5:
        _SndStopVoice();
        break;
    case 6:
    case 7:
    case 8:
        if (_ArgInt(1, a)) {
            // Subs 6, 7 and 8 become the selectors 0, 1 and 2.
            _SndSetEnabled(sub - 6, a != 0);
        }
        break;
    case 9:
    case 11:
        if (_ArgStr(1, name) && _ArgInt(2, a) && _ArgInt(3, b) && IsSoundDeclared(name)) {
            if (sub == 9) {
                // Without fades the sound starts at once and the fade value a goes unused; the
                // flag b counts either way.
                fades ? _SndFadeInBgm(name, a, b != 0) : _SndPlayBgm(name, b != 0);
            } else {
                fades ? _SndFadeInSe(name, a, b != 0) : _SndPlaySe(name, b != 0);
            }
        }
        break;
    case 10:
    case 12:
        if (_ArgStr(1, name) && _ArgInt(2, a) && IsSoundDeclared(name)) {
            if (sub == 10) {
                fades ? _SndFadeOutBgm(a) : _SndStopBgm();
            } else {
                fades ? _SndFadeOutSe(name, a) : _SndStopSe(name);
            }
        }
        break;
    case 13:
        if (_ArgStr(1, name) && _ArgInt(2, a) && _ArgInt(3, b)) {
            if (fades) {
                _SndCrossFadeBgm(name, a, b != 0);
            } else {
                // With no cross-fade to replace the old music, it is stopped before the new one
                // starts.
                _SndStopBgm();
                _SndPlayBgm(name, b != 0);
            }
        }
        break;
    case 14:
        if (_ArgInt(1, a) && _ArgInt(2, b)) {
            _PlayCharacterVoice(a, b);
        }
        break;
    default:
        break;
    }
}
