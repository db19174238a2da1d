// Spoken voices: the lines of the demo's voices, written in kana for the speech synthesiser
// (espeak-ng, run once per voice), and the voice of each speaker. The synthesiser gives the same
// bytes for the same text and options, so the archives stay the same from build to build.
#include "kit/demoassets/Speech.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

extern char** environ;

namespace {

// Runs argv[0] (looked up in PATH) and collects what it writes to standard output.
// False when it cannot be started or does not exit with 0.
bool RunCapture(const std::vector<std::string>& args, std::string& out)
{
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addclose(&fa, fds[1]);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return false;
    }
    char buf[16384];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        out.append(buf, size_t(n));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

uint32_t Le32(const std::string& s, size_t at)
{
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}

// The synthesiser's WAVE: 16-bit mono PCM. Its data length may be a placeholder when it writes to
// a pipe, so the samples run to the end of the chunk or of the file, whichever comes first.
bool ReadMonoWave(const std::string& w, std::vector<int16_t>& pcm, int& rate)
{
    if (w.size() < 12 || w.compare(0, 4, "RIFF") != 0 || w.compare(8, 4, "WAVE") != 0) return false;
    bool haveFormat = false;
    for (size_t at = 12; at + 8 <= w.size();) {
        uint32_t len = Le32(w, at + 4);
        size_t body = at + 8;
        if (w.compare(at, 4, "fmt ") == 0 && len >= 16 && body + 16 <= w.size()) {
            int format = uint8_t(w[body]) | uint8_t(w[body + 1]) << 8;
            int channels = uint8_t(w[body + 2]) | uint8_t(w[body + 3]) << 8;
            int bits = uint8_t(w[body + 14]) | uint8_t(w[body + 15]) << 8;
            if (format != 1 || channels != 1 || bits != 16) return false;
            rate = int(Le32(w, body + 4));
            haveFormat = true;
        } else if (w.compare(at, 4, "data") == 0) {
            if (!haveFormat) return false;
            size_t end = std::min(w.size(), body + size_t(len));
            pcm.clear();
            for (size_t i = body; i + 1 < end; i += 2) pcm.push_back(int16_t(uint8_t(w[i]) | uint8_t(w[i + 1]) << 8));
            return !pcm.empty();
        }
        at = body + size_t(len) + (len & 1);
    }
    return false;
}

// ---- the lines ----

struct Line { const char* name; const char* text; };

// The system voices: what each screen says (the confirmation questions and answers, the extras
// menu's rooms, the settings' voice sample, the title call and the second-voice switch).
const Line kSystemLines[] = {
    {"svo0000", "ロードしますか？"},
    {"svo0001", "セーブしますか？"},
    {"svo0002", "ロードします。"},
    {"svo0003", "タイトルにもどりますか？"},
    {"svo0004", "タイトルにもどります。"},
    {"svo0005", "ゲームをしゅうりょうしますか？"},
    {"svo0006", "ギャラリー。"},
    {"svo0007", "シーンかいそう。"},
    {"svo0008", "おんがくかんしょう。"},
    {"svo0009", "おまけ。"},
    {"svo0010", "こえのおおきさは、このくらいです。"},
    {"svo0011", "タンバリン。じゅうにがつの、なのかかん。"},
    {"si0033", "セカンドボイス、オフ。"},
    {"si0357", "セカンドボイス、オン。"},
};

// The story's voices, as the story's lines say them (the hero's name, which the player may
// change, is left out as voiced games do). Particles are written as they sound (は -> わ).
const Line kStoryLines[] = {
    // Daigo
    {"ko0001", "よう！　まってたぜ。"},
    {"ko0002", "おう。それよりきいたか？　けいおんぶの、だいじけん。"},
    {"ko0003", "おおみそかのコンサートでつかうタンバリンが、きえちまったんだってさ。"},
    {"ko0004", "おきてたか。"},
    {"ko0005", "あしたのコンサート、ほしみのおかにきてくれ。すみかとちとせも、いっしょにな。"},
    {"ko0006", "それも、あした、はなす。じゃあな。"},
    {"ko0007", "みんな、きてくれたな。"},
    {"ko0008", "じつわタンバリン、おれがもちだしたんだ。かわがやぶれてたから、こっそりなおしてた。"},
    {"ko0010", "だれにもいうなよ。"},
    {"ko0011", "しゅうり、あとすこしでおわるんだ。"},
    // Sumika
    {"ha0001", "あ、おはよう。"},
    {"ha0002", "うん。ぶしつのたなに、ちゃんとおいてたのに。"},
    {"ha0003", "おばあちゃんにもらった、だいじなものなの。イッツ マイ ラッキー チャーム。なんてね。"},
    {"ha0004", "ありがとう。"},
    {"ha0010", "だいごくんが？"},
    {"ha0011", "ありがとう。ほんとうに、ありがとう。"},
    {"ha0020", "これ、よんでほしいの。"},
    {"ha0021", "タンバリンがなくても、わたし、うたえるかな。"},
    {"ha0030", "うん、あしたもがんばろうね。"},
    // Chitose
    {"mi0001", "グッドモーニング、せんぱい！"},
    {"mi0002", "こまかいことわ、いいんですー！　それよりせんぱい、タンバリンさがしてるんでしょ？"},
    {"mi0003", "わたし、こころあたりが、あるかもしれません。"},
    {"mi0004", "ここです、せんぱい！　むかし、さんにんであそんだばしょ！"},
    {"mi0005", "あのひ、すみかせんぱいのタンバリンを、うみにおとしちゃったのわ、わたしなんです。"},
    {"mi0010", "ごめんなさい。ずっといえなかった。"},
    {"mi0011", "はい。サンキュー、せんぱい。"},
    {"mi0030", "ラジャー！　あしたわ、はやおきします！"},
};

// Members the story does not use yet get a short everyday word in the speaker's voice.
const char* const kFillers[] = {"うん。", "ええと。", "そうだね。", "ほんとう？", "まかせて。",
                                "またね。", "おはよう。", "おやすみ。"};

std::mutex g_warnLock;
bool g_warned = false;

}   // namespace

const SpeechVoice kSystemVoice = {"ja+f3", 58, 165, 0.0f};

std::string SpokenText(const std::string& name)
{
    for (const Line& l : kSystemLines)
        if (name == l.name) return l.text;
    for (const Line& l : kStoryLines)
        if (name == l.name) return l.text;
    int n = 0;
    if (name.size() == 6 && std::sscanf(name.c_str() + 2, "%4d", &n) == 1 && n > 0)
        return kFillers[size_t(n - 1) % (sizeof kFillers / sizeof *kFillers)];
    return kFillers[0];
}

bool SpeechAvailable()
{
    static const bool available = [] {
        std::string out;
        return RunCapture({"espeak-ng", "--version"}, out) && !out.empty();
    }();
    return available;
}

bool Speak(const std::string& text, const SpeechVoice& voice, std::vector<int16_t>& pcm, int& rate)
{
    if (!SpeechAvailable()) return false;
    std::string wave;
    // -b 1: the text is UTF-8 whatever the locale; -z: no pause added after the last sentence
    std::vector<std::string> args = {"espeak-ng", "-b", "1", "-z", "-v", voice.voice, "-p",
                                     std::to_string(voice.pitch), "-s", std::to_string(voice.speed), "--stdout", text};
    if (!RunCapture(args, wave) || !ReadMonoWave(wave, pcm, rate)) return false;
    return true;
}

void WarnOnce(const std::string& message)
{
    std::lock_guard<std::mutex> g(g_warnLock);
    if (g_warned) return;
    g_warned = true;
    std::fprintf(stderr, "tb-demo-assets: warning: %s\n", message.c_str());
}
