// Self-voicing played through tamberin-play: the V key, what is read aloud and when (the trace
// names each thing said), the speech in the captured audio, and the setting kept in the file.
#include "tests/e2e/DemoSupport.h"

using namespace demo;

namespace {

// Lines of the trace that say something aloud or wait, and the voice commands among them.
std::vector<std::string> Spoken(const std::string& trace)
{
    std::vector<std::string> out;
    size_t at = 0, nl;
    while ((nl = trace.find('\n', at)) != std::string::npos) {
        std::string line = trace.substr(at, nl - at);
        if (line.rfind("self-voicing", 0) == 0 || line.rfind("speech ", 0) == 0 || line.find("20/4 Voice") != std::string::npos)
            out.push_back(line);
        at = nl + 1;
    }
    return out;
}

size_t IndexOf(const std::vector<std::string>& lines, const std::string& start, size_t from = 0)
{
    for (size_t i = from; i < lines.size(); ++i)
        if (lines[i].rfind(start, 0) == 0)
            return i;
    return std::string::npos;
}

std::string Join(const std::vector<std::string>& lines)
{
    std::string s;
    for (const auto& l : lines)
        s += l + "\n";
    return s;
}

// Instant text, V at the title, the pointer on 終了 and the key cursor on はじめから, then the
// prologue and the first scene up to the first voiced line and the page after it.
std::string Script(bool pressV)
{
    std::string s = "wait 7000\n" + std::string(pressV ? "key v\n" : "") + "wait 2500\nmove 540 446\nwait 1500\n"
                    "move 100 200\nkey down\nwait 1500\nkey enter\nwait 4000\n";
    for (int i = 0; i < 6; ++i)
        s += "click 300 300\nwait 2500\n";
    return s + "wait 6000\nquit\n";
}

}  // namespace

TEST(SelfVoicing, VReadsEntriesAndPagesAfterTheVoiceAndKeepsTheSetting)
{
    const std::map<std::string, std::string> instant{{"TextSpeed", "1"}};
    CDemoGame game(instant), quiet(instant);
    ASSERT_EQ(quiet.Play(Script(false)), 0) << quiet.Output();
    EXPECT_EQ(quiet.Trace().find("self-voicing:"), std::string::npos) << "off by default";
    ASSERT_EQ(game.Play(Script(true)), 0) << game.Output();
    EXPECT_NE(game.Ini().find("SelfVoicing=1"), std::string::npos) << game.Ini();

    std::vector<std::string> said = Spoken(game.Trace());
    // the switch's word, the screen's name, the button under the pointer, the entry under the
    // key cursor, the pages as written (the name plate first); each as the synthesiser gets it: kana readings,
    // Latin runs for the English voice
    const char* const inOrder[] = {"self-voicing: オン", "self-voicing: タイトル画面", "speech ja: タイトルガメン",
                                   "self-voicing: 終了", "speech ja: シュウリョウ", "self-voicing: はじめから",
                                   "self-voicing: Tamberin Demo", "speech en: Tamberin Demo",
                                   "self-voicing: この物語の主人公は", "speech ja: コノモノガタリノシュジンコウハ、アサギリソウタクン。",
                                   "self-voicing: 十二月二十五日。", "speech ja: ジュウニガツニジュウゴニチ。",
                                   "CScript::ExecuteCommand -> 20/4 Voice", "self-voicing waits for a voice",
                                   "self-voicing: 大悟、「よう、", "speech ja: ダイゴ、「ヨウ、"};
    size_t last = 0;
    for (const char* want : inOrder) {
        size_t i = IndexOf(said, want, last);
        ASSERT_NE(i, std::string::npos) << want << " was not said in this order:\n" << Join(said);
        last = i;
    }

    // the speech is heard: the runs sound alike until V, and differ once it speaks
    CWave a = game.Audio(), b = quiet.Audio();
    ASSERT_EQ(a.rate, b.rate);
    EXPECT_LT(CWave::DiffRms(a, b, 0, 6900), 1e-4);
    EXPECT_GT(CWave::DiffRms(a, b, 7000, 10000), 0.01);

    // the next start reads aloud at once (after the title's own voice); V switches it off, says so, and nothing more is said
    ASSERT_EQ(game.Play("wait 7000\nkey down\nwait 8000\nkey v\nwait 1500\nkey down\nwait 1500\nquit\n"), 0)
        << game.Output();
    said = Spoken(game.Trace());
    EXPECT_NE(IndexOf(said, "self-voicing: はじめから"), std::string::npos) << Join(said);
    ASSERT_GE(said.size(), 2u);
    EXPECT_EQ(said[said.size() - 2], "self-voicing: オフ") << Join(said);
    EXPECT_EQ(said.back(), "speech ja: オフ") << Join(said);
    EXPECT_NE(game.Ini().find("SelfVoicing=0"), std::string::npos) << game.Ini();
}

// The speech plays at the voice level: with the voices off it is not heard at all.
TEST(SelfVoicing, SilentWithTheVoiceLevelOff)
{
    const std::map<std::string, std::string> mute{{"TextSpeed", "1"}, {"VoiceSwitch", "0"}};
    CDemoGame game(mute), quiet(mute);
    ASSERT_EQ(game.Play(Script(true)), 0) << game.Output();
    ASSERT_EQ(quiet.Play(Script(false)), 0) << quiet.Output();
    EXPECT_NE(game.Trace().find("self-voicing: はじめから"), std::string::npos);
    CWave a = game.Audio(), b = quiet.Audio();
    EXPECT_LT(CWave::DiffRms(a, b, 0, std::min(a.LengthMs(), b.LengthMs())), 1e-4);
}

// Choices are read when they appear; the key cursor's choice is read when it moves.
TEST(SelfVoicing, ChoicesAndTheChoiceUnderTheKeyCursor)
{
    CDemoGame game(std::map<std::string, std::string>{{"TextSpeed", "1"}, {"SelfVoicing", "1"}});
    ASSERT_EQ(game.Play("wait 7000\nclick 300 354\nwait 1500\nkeydown ctrl\nwait 5000\nkeyup ctrl\nwait 15000\n"
                        "key up\nwait 3000\nkey down\nwait 3000\nquit\n"),
              0)
        << game.Output();
    std::vector<std::string> said = Spoken(game.Trace());
    std::erase_if(said, [](const std::string& l) { return l.rfind("speech ", 0) == 0; });
    size_t first = IndexOf(said, "self-voicing: 澄香と音楽室を探す"), second = IndexOf(said, "self-voicing: 千歳と海辺を探す");
    ASSERT_NE(first, std::string::npos) << Join(said);
    ASSERT_NE(second, std::string::npos) << Join(said);
    EXPECT_LT(first, second);
    // Up, Down: the first choice, then the second, each read again as the cursor reaches it
    ASSERT_GE(said.size(), 2u);
    EXPECT_EQ(said[said.size() - 2], "self-voicing: 澄香と音楽室を探す") << Join(said);
    EXPECT_EQ(said.back(), "self-voicing: 千歳と海辺を探す") << Join(said);
}

// The extras say what each entry is: a picture or a scene not yet seen says so, the music
// room names the track that is selected.
TEST(SelfVoicing, ExtrasSayWhatIsLockedAndWhatIsSelected)
{
    CDemoGame game(std::map<std::string, std::string>{{"SelfVoicing", "1"}});
    ASSERT_EQ(game.Play(Wait(kTitleReady) + Click(kTitleExtras) + Wait(1500) + Click({472, 148}) + Wait(1500) +
                        Move({83, 114}) + Wait(1500) + Click({538, 436}) + Wait(1500) + Click({472, 222}) +
                        Wait(1500) + Move({500, 42}) + Wait(1500) + Click({538, 437}) + Wait(1500) +
                        Click({472, 296}) + Wait(1500) + Click({182, 48}) + Wait(800) + Move({182, 70}) + Wait(800) +
                        Move({182, 48}) + Wait(1500) + "quit\n"),
              0)
        << game.Output();
    std::vector<std::string> said = Spoken(game.Trace());
    size_t last = 0;
    for (const char* want : {"self-voicing: 絵 1 未開放", "self-voicing: シーン 1 未開放", "self-voicing: 曲 2",
                             "self-voicing: 曲 1 選択中"}) {
        size_t i = IndexOf(said, want, last);
        ASSERT_NE(i, std::string::npos) << want << " was not said in this order:\n" << Join(said);
        last = i;
    }
}

// In a real window the speech is made beside the frame loop; what is said is the same.
TEST(SelfVoicing, RealWindowUnderVirtualXServer)
{
    if (RunCommand("command -v xvfb-run") != 0)
        GTEST_SKIP() << "xvfb-run is not installed";
    CDemoGame game;
    std::string d = game.Dir();
    WriteFileBytes(d + "in.txt", "wait 8000\nkey v\nwait 1500\nkey down\nwait 2500\nkey v\nwait 1500\nquit\n");
    WriteFileBytes(d + "run.sh", "export ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\"\n"
                                 "export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + d + "audio.raw\n" +
                                 PlayPath() + " --window --data " + Quote(DataDir()) + " --config " + Quote(d + "config") +
                                 " --save " + Quote(game.SaveDir()) + " --input " + Quote(d + "in.txt") + " --trace " +
                                 Quote(d + "trace.txt") + "\necho play=$?\n");
    std::string out;
    RunCommand("timeout 120 xvfb-run -a -s '-screen 0 1280x1024x24' sh " + Quote(d + "run.sh"), &out);
    ASSERT_NE(out.find("play=0"), std::string::npos) << out;
    std::vector<std::string> said = Spoken(game.Trace());
    size_t on = IndexOf(said, "self-voicing: オン"), entry = IndexOf(said, "self-voicing: はじめから", on),
           off = IndexOf(said, "self-voicing: オフ", entry);
    EXPECT_NE(on, std::string::npos) << Join(said);
    EXPECT_NE(entry, std::string::npos) << Join(said);
    EXPECT_NE(off, std::string::npos) << Join(said);
    EXPECT_NE(game.Ini().find("SelfVoicing=0"), std::string::npos);
}

// Opening a screen says which it is; on the settings screen the row the key cursor is on is
// read with its value, and again as the value changes.
TEST(SelfVoicing, ScreensAreNamedAndSettingsRowsReadWithTheirValues)
{
    CDemoGame game(std::map<std::string, std::string>{{"SelfVoicing", "1"}});
    ASSERT_EQ(game.Play(Wait(kTitleReady + 6000) + Click(kTitleSettings) + Wait(3000) + "key down\nwait 2500\n"
                        "key right\nwait 2500\nquit\n"),
              0)
        << game.Output();
    std::vector<std::string> said = Spoken(game.Trace());
    size_t last = 0;
    for (const char* want : {"self-voicing: タイトル画面", "self-voicing: 設定画面", "speech ja: セッテイガメン",
                             "self-voicing: BGM音量 3", "speech en: BGM", "speech ja: オンリョウ サン",
                             "self-voicing: BGM音量 最大", "speech ja: オンリョウ サイダイ"}) {
        size_t i = IndexOf(said, want, last);
        ASSERT_NE(i, std::string::npos) << want << " was not said in this order:\n" << Join(said);
        last = i;
    }
}
