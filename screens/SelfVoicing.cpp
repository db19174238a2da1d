#include "screens/SelfVoicing.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "config/Config.h"
#include "platform/Encoding.h"
#include "platform/Platform.h"
#include "platform/Reading.h"
#include "platform/Speech.h"
#include "resource/ArcStream.h"
#include "screens/App.h"
#include "screens/Overlays.h"
#include "script/Script.h"
#include "sound/DSoundCtrl.h"
#include "sound/SoundManager.h"
#include "text/MessageWindow.h"

CSelfVoicing g_selfVoicing;

namespace {
// Labels of the screens' buttons, in the order of each screen's button table (UTF-8 here,
// Shift-JIS when spoken, like every text of the engine).
const char* const kTitleLabels[] = {"はじめから", "つづきから", "設定", "名前入力", "おまけ", "終了"};
const char* const kMenuLabels[] = {"セーブ", "ロード", "設定", "スキップ", "既読スキップ", "タイトル", "終了"};
const char* const kDialogLabels[] = {"はい", "いいえ"};
const char* const kNameLabels[] = {"OK", "キャンセル"};
const char* const kExtrasLabels[] = {"ギャラリー", "シーン回想", "音楽鑑賞", "戻る"};
const char* const kLevelNames[] = {"オフ", "1", "2", "3", "最大"};
const char* const kSettingRows[] = {"BGM音量", "音声音量", "効果音量"};
const char* const kSwitchRows[][3] = {
    {"画面モード", "ウィンドウ", "フルスクリーン"},
    {"画面効果", "オフ", "オン"},
    {"文字表示", "通常", "瞬間"},
    {"バランス表示", "オフ", "オン"},
};

template <size_t N>
std::string Pick(const char* const (&labels)[N], int i)
{
    return i >= 0 && i < static_cast<int>(N) ? labels[i] : "";
}

// A settings button as its row and the value it stands for; a button the pointer is on that
// is not the row's value says the value too.
std::string SettingsLabel(const CSettingsScreen& screen, int b)
{
    const CSettingsBlock& v = screen.edited;
    if (b >= 0 && b < 15) {
        const int levels[] = {v.bgmLevel, v.voiceLevel, v.seLevel};
        int now = std::clamp(levels[b / 5], 0, 4);
        std::string s = std::string(kSettingRows[b / 5]) + " " + kLevelNames[b % 5];
        return now == b % 5 ? s : s + "、いまは " + kLevelNames[now];
    }
    if (b >= 15 && b < 23) {
        const int switches[] = {v.fullScreen, v.effects, v.textSpeed, v.balance};
        const auto& row = kSwitchRows[(b - 15) / 2];
        int now = switches[(b - 15) / 2] != 0 ? 1 : 0;
        std::string s = std::string(row[0]) + " " + row[1 + (b - 15) % 2];
        return now == (b - 15) % 2 ? s : s + "、いまは " + row[1 + now];
    }
    return b == 23 ? "OK" : b == 24 ? "キャンセル" : "";
}

std::string Numbered(const char* what, int n) { return std::string(what) + " " + std::to_string(n); }

std::string ExtrasLabel(const CExtras& e, int b)
{
    switch (e.State()) {
    case CExtras::kMenu: return Pick(kExtrasLabels, b);
    case CExtras::kGallery:
        // a picture by its number in the whole gallery, and whether it has been seen yet
        if (b >= 0 && b < 9) {
            if (e.pageSlots[b] < 0)
                return "";
            return Numbered("絵", e.pagePictures[b] + 1) + (e.pageSlots[b] == 1 ? "" : " 未開放");
        }
        if (b >= 9 && b < 16)
            return Numbered("ページ", b - 8) + (b - 9 == e.page ? " 表示中" : "");
        return b == 16 ? (e.slideshow ? "スライドショー オン" : "スライドショー オフ") : b == 17 ? "戻る" : "";
    case CExtras::kSceneList:
        if (b >= 0 && b < CExtras::kScenes)
            return Numbered("シーン", b + 1) + (e.scenes[b] ? "" : " 未開放");
        return b == 12 ? "戻る" : "";
    case CExtras::kMusicRoom:
        if (b >= 0 && b < 16)
            return Numbered("曲", b + 1) + (b == e.track ? " 選択中" : "");
        return b == 16 ? "再生" : b == 17 ? "前の曲" : b == 18 ? "次の曲" : b == 19 ? "戻る" : "";
    default: return "";
    }
}

int Either(int key, int hover) { return key >= 0 ? key : hover; }

// The story object whose window is on the screen: the story's, or a scene replay's.
CScript* StoryOnScreen()
{
    if (!g_app)
        return nullptr;
    if (g_app->Mode() == kModeStory)
        return g_app->story;
    if (g_app->Mode() == kModeExtras && g_app->extras)
        return g_app->extras->SceneStory();
    return nullptr;
}

std::string Line(const char* s, size_t max) { return std::string(s, strnlen(s, max)); }

// What the key cursor or the pointer is on, as "which screen/which entry" and its words
// (Shift-JIS); an empty key when nothing is.
void Entry(std::string& key, std::string& label)
{
    key.clear();
    label.clear();
    if (!g_app)
        return;
    CApp& a = *g_app;
    auto set = [&](const void* screen, int i, const std::string& utf8) {
        if (i < 0 || utf8.empty())
            return;
        char k[48];
        std::snprintf(k, sizeof k, "%p/%d", screen, i);
        key = k;
        label = Utf8ToSjis(utf8);
    };
    if (a.confirm)
        return set(a.confirm, Either(a.confirm->keyIndex, a.confirm->hoverIndex),
                   Pick(kDialogLabels, Either(a.confirm->keyIndex, a.confirm->hoverIndex)));
    if (a.saveLoad) {
        CSaveLoadScreen& s = *a.saveLoad;
        if (s.dialog)
            return set(s.dialog, Either(s.dialog->keyIndex, s.dialog->hoverIndex),
                       Pick(kDialogLabels, Either(s.dialog->keyIndex, s.dialog->hoverIndex)));
        int b = Either(s.keyHighlight, s.hoverIndex);
        std::string text;
        if (b >= 0 && b <= 10) {
            int slot = s.SlotOfRow(b);
            text = b == 10 ? "再開" : Numbered("スロット", b + 1 + 10 * s.page);
            std::string row = SjisToUtf8(s.RowText(slot));
            text += row.empty() ? " 空き" : " " + row;
        } else if (b >= 11 && b <= 13) {
            text = Numbered("ページ", b - 10);
        } else if (b == 14) {
            text = "戻る";
        }
        return set(a.saveLoad, b + 100 * s.page, text);
    }
    if (a.settings)
        return set(a.settings, Either(a.settings->focus, a.settings->hoverIndex),
                   SettingsLabel(*a.settings, Either(a.settings->focus, a.settings->hoverIndex)));
    if (a.menuOpen)
        return set(&a, Either(a.menuKeyCursor, a.hoverIndex), Pick(kMenuLabels, Either(a.menuKeyCursor, a.hoverIndex)));
    switch (a.Mode()) {
    case kModeTitle:
        if (a.title)
            set(a.title, Either(a.title->keyIndex, a.title->hoverIndex),
                Pick(kTitleLabels, Either(a.title->keyIndex, a.title->hoverIndex)));
        return;
    case kModeNameEntry:
        if (CNameEntry* n = a.nameEntry) {
            if (n->hoverIndex >= 0)
                set(n, n->hoverIndex, Pick(kNameLabels, n->hoverIndex));
            else if (n->activeField == 1 || n->activeField == 2)
                set(n, 10 + n->activeField,
                    std::string(n->activeField == 1 ? "姓 " : "名 ") +
                        SjisToUtf8(n->activeField == 1 ? n->familyName : n->givenName));
        }
        return;
    case kModeExtras:
        if (a.extras && !a.extras->SceneStory())
            set(a.extras, a.extras->hoverIndex + 100 * a.extras->State(), ExtrasLabel(*a.extras, a.extras->hoverIndex));
        break;
    default:
        break;
    }
    // a choice under the key cursor or the pointer
    if (CScript* story = StoryOnScreen()) {
        CMessageWindow* w = story->MessageWindow();
        if (w && w->ChoicesVisible()) {
            int i = Either(w->keyHighlight, w->lastHovered);
            if (i >= 0 && i < w->choiceCount) {
                char k[48];
                std::snprintf(k, sizeof k, "%p/choice%d", static_cast<void*>(w), i);
                key = k;
                label = Line(w->choiceTexts[i], kChoiceTextSize);
            }
        }
    }
}

// The screen on top, by name (UTF-8), and a key that changes when another one opens; the
// story itself has no name.
std::string ScreenName(std::string& key)
{
    key.clear();
    if (!g_app)
        return "";
    CApp& a = *g_app;
    auto at = [&](const void* p, int sub, const char* name) {
        char k[48];
        std::snprintf(k, sizeof k, "%p/%d", p, sub);
        key = k;
        return std::string(name);
    };
    if (a.confirm)
        return at(a.confirm, 0, "確認");
    if (a.saveLoad)
        return a.saveLoad->dialog ? at(a.saveLoad->dialog, 0, "確認")
                                  : at(a.saveLoad, 0, a.saveLoad->kind == 0 ? "セーブ画面" : "ロード画面");
    if (a.settings)
        return at(a.settings, 0, "設定画面");
    if (a.menuOpen)
        return at(&a, 0, "メニュー");
    switch (a.Mode()) {
    case kModeTitle: return a.title ? at(a.title, 0, "タイトル画面") : "";
    case kModeNameEntry: return a.nameEntry ? at(a.nameEntry, 0, "名前入力画面") : "";
    case kModeExtras:
        if (!a.extras)
            return "";
        switch (a.extras->State()) {
        case CExtras::kMenu: return at(a.extras, CExtras::kMenu, "おまけ");
        case CExtras::kGallery: return at(a.extras, CExtras::kGallery, "ギャラリー");
        case CExtras::kSceneList: return at(a.extras, CExtras::kSceneList, "シーン回想");
        case CExtras::kMusicRoom: return at(a.extras, CExtras::kMusicRoom, "音楽鑑賞");
        default: return "";
        }
    default: return "";
    }
}

bool VoicePlaying()
{
    CDSoundCtrl* dev = g_soundManager ? g_soundManager->Device() : nullptr;
    if (!dev)
        return false;
    for (int ch : {kChannelVoice, kChannelSystemVoice}) {
        int s = g_soundManager->SlotOf(ch);
        if (s >= 0 && dev->IsPlaying(s))
            return true;
    }
    return false;
}
}  // namespace

void CSelfVoicing::Start(bool on)
{
    // names no dictionary reads right (a game's cast) come from the game's own readings file
    LoadWordReadings(g_config ? std::string(g_config->dataPath) + "readings.txt" : std::string());
    Reset();
    on_ = on;
}

void CSelfVoicing::Reset()
{
    _StopSpeech();
    if (synth_.valid())
        synth_.wait();   // a moment at most; nothing is left running behind the program
    synth_ = {};
    queue_.clear();
    lastPage_.clear();
    lastChoices_.clear();
    waiting_ = false;
    lastEntry_.clear();
    lastScreen_.clear();
}

void CSelfVoicing::Toggle()
{
    Reset();
    on_ = !on_;
    if (g_config) {
        g_config->selfVoicing = on_ ? 1 : 0;
        g_config->WriteSelfVoicing();
    }
    _Say(kSwitch, Utf8ToSjis(on_ ? "オン" : "オフ"));
    // what is on the screen now is new to the listener
    if (on_)
        _Observe();
}

void CSelfVoicing::_Say(Kind kind, const std::string& sjis)
{
    if (sjis.empty())
        return;
    if (kind == kPage || kind == kEntry || kind == kScreen) {
        // the newest page or entry is what the player looks at: what was said before goes,
        // all but the word that answered the V key and the name of the screen it is on
        auto stale = [kind](Kind k) { return k != kSwitch && (kind == kScreen || k != kScreen); };
        if ((slot_ >= 0 || systemSays_) && stale(playing_.kind))
            _StopSpeech();
        std::erase_if(queue_, [&](const Utterance& u) { return stale(u.kind); });
    }
    queue_.push_back({kind, sjis});
}

void CSelfVoicing::_Observe()
{
    std::string key, label;
    std::string screen = ScreenName(key);
    if (key != lastScreen_) {
        lastScreen_ = key;
        _Say(kScreen, Utf8ToSjis(screen));
    }
    Entry(key, label);
    if (key != lastEntry_) {
        lastEntry_ = key;
        _Say(kEntry, label);
    }
    CScript* story = StoryOnScreen();
    CMessageWindow* w = story ? story->MessageWindow() : nullptr;
    std::string lines, choices;
    if (w && w->visible) {
        for (const auto& l : w->pageLines)
            lines += Line(l, kPageLineBytes);
        if (w->ChoicesVisible())
            for (int i = 0; i < w->choiceCount; ++i)
                choices += Line(w->choiceTexts[i], kChoiceTextSize) + "\n";
    }
    if (lines.empty()) {
        lastPage_.clear();   // a new page begins
    } else if (w->textState == kTextFinished || w->textState == kTextWaitClick) {
        std::string name = Line(w->name, kNameSize);
        std::string page = name.empty() ? lines : name + "\x81\x41" + lines;   // "、" after the name plate
        if (page != lastPage_) {
            // text that goes on after a wait mark: only the new part
            if (!lastPage_.empty() && page.compare(0, lastPage_.size(), lastPage_) == 0)
                queue_.push_back({kPage, page.substr(lastPage_.size())});
            else
                _Say(kPage, page);
            lastPage_ = page;
        }
    }
    if (choices != lastChoices_) {
        lastChoices_ = choices;
        size_t at = 0, nl;
        while ((nl = choices.find('\n', at)) != std::string::npos) {
            queue_.push_back({kChoice, choices.substr(at, nl - at)});
            at = nl + 1;
        }
    }
}

void CSelfVoicing::_Free()
{
    CDSoundCtrl* dev = g_soundManager ? g_soundManager->Device() : nullptr;
    if (dev && slot_ >= 0) {
        dev->Stop(slot_);
        dev->DeleteSound(slot_);
    }
    slot_ = -1;
    delete stream_;
    stream_ = nullptr;
}

void CSelfVoicing::_StopSpeech()
{
    _Free();
    if (systemSays_)
        StopSystemSpeech();
    systemSays_ = false;
    // speech still being made is not wanted any more; the worker finishes on its own
    if (synth_.valid())
        synthDropped_ = true;
}

void CSelfVoicing::_StartNext()
{
    CDSoundCtrl* dev = g_soundManager ? g_soundManager->Device() : nullptr;
    if (!dev || queue_.empty())
        return;
    Utterance u = queue_.front();
    queue_.pop_front();
    CPlatform& p = CPlatform::Get();
    if (p.TracingDetail()) {
        p.TraceDetail(("self-voicing: " + u.sjis + "\n").c_str());
        // as the synthesiser is given it: kana readings, Latin runs for the English voice
        for (const SpeechRun& r : SpeechParts(u.sjis))
            p.TraceDetail(Utf8ToSjis(std::string(r.latin ? "speech en: " : "speech ja: ") + r.utf8 + "\n").c_str());
    }
    if (!g_soundManager->VoiceEnabled())
        return;   // the voice level is off: nothing is heard
    if (SpeechBySystem()) {
        // the system's synthesiser takes the text at once and speaks it by itself, at the voice
        // level as a wave would play; Update sees when it is done or a voice begins
        if (SpeakBySystem(u.sjis, g_soundManager->VoiceVolume())) {
            playing_ = u;
            systemSays_ = true;
        }
        return;
    }
    if (p.IsHeadless()) {
        // on the virtual clock the speech is made at once, so a run is the same every time
        std::string wave;
        if (SpeakToWave(u.sjis, wave))
            _Play(u, wave);
        return;
    }
    // in a real window the frames go on while the speech is made
    synth_ = std::async(std::launch::async, [text = u.sjis] {
        std::string wave;
        SpeakToWave(text, wave);
        return wave;
    });
    synthFor_ = u;
    synthDropped_ = false;
}

void CSelfVoicing::_Play(const Utterance& u, const std::string& wave)
{
    CDSoundCtrl* dev = g_soundManager ? g_soundManager->Device() : nullptr;
    if (!dev || wave.empty())
        return;
    // the sound device reads sounds from files: the speech goes through a private one
    std::string path = (std::filesystem::temp_directory_path() / ("tamberin-speech-" + std::to_string(getpid()) + ".wav")).string();
    {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f.write(wave.data(), static_cast<std::streamsize>(wave.size()));
        if (!f)
            return;
    }
    CArcStream* s = CArcStream::OpenFile(path.c_str());
    // the open stream keeps the file's contents; its name can go at once
    std::error_code ec;
    std::filesystem::remove(path, ec);
    int slot = s ? dev->LoadSound(s, s->Size()) : -1;
    if (slot < 0) {
        delete s;
        CPlatform::Get().Trace("CSelfVoicing::_Play -> the speech could not be loaded\n");
        return;
    }
    slot_ = slot;
    stream_ = s;
    playing_ = u;
    dev->SetVolume(slot_, g_soundManager->VoiceVolume());
    dev->Play(slot_, 0);
}

void CSelfVoicing::Update()
{
    CDSoundCtrl* dev = g_soundManager ? g_soundManager->Device() : nullptr;
    if (slot_ >= 0) {
        if (!dev) {
            slot_ = -1;
            _Free();
        } else if (VoicePlaying()) {
            // a voice began: it is heard alone, and the speech starts again after it
            _Free();
            queue_.push_front(playing_);
        } else if (!dev->IsPlaying(slot_)) {
            _Free();
        }
    }
    if (systemSays_) {
        if (VoicePlaying()) {
            // as with a wave: the voice is heard alone, and the speech is said again after it
            StopSystemSpeech();
            systemSays_ = false;
            queue_.push_front(playing_);
        } else if (!SystemSpeaking()) {
            systemSays_ = false;
        }
    }
    if (synth_.valid() && synth_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        std::string wave = synth_.get();
        if (!synthDropped_ && VoicePlaying())
            queue_.push_front(synthFor_);   // a voice began meanwhile: after it
        else if (!synthDropped_)
            _Play(synthFor_, wave);
    }
    if (on_)
        _Observe();
    if (slot_ < 0 && !systemSays_ && !synth_.valid() && !queue_.empty()) {
        if (!VoicePlaying()) {
            waiting_ = false;
            _StartNext();
        } else if (!waiting_) {
            waiting_ = true;
            CPlatform& p = CPlatform::Get();
            if (p.TracingDetail())
                p.TraceDetail("self-voicing waits for a voice\n");
        }
    }
    // speech being made, played or queued is looked after every few frames even when the
    // frame loop is idle
    if (slot_ >= 0 || systemSays_ || synth_.valid() || !queue_.empty())
        CPlatform::Get().WakeBy(CPlatform::Get().Ticks() + 20);
}
