// tb-fuzz-seeds OUT: writes a starting corpus for every fuzz target into OUT/<target>/, made
// with the kit's writers (no binary seeds are kept in the tree). Bad seeds are as useful as
// good ones: each target also gets a few cut or damaged forms of its good inputs.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/Config.h"
#include "fuzz/FuzzStory.h"
#include "kit/SoundWriter.h"
#include "kit/mask/MaskMaker.h"
#include "kit/story/StoryCompiler.h"
#include "platform/Files.h"
#include "resource/ArcWriter.h"
#include "resource/GraphicArchive.h"
#include "resource/ImageWriter.h"
#include "save/SaveData.h"
#include "script/Script.h"
#include "script/ScriptSave.h"
#include "fuzz/FuzzSupport.h"

namespace fs = std::filesystem;

namespace {

// Shared by the makers below: main sets g_out before the first of them runs, because Seed builds
// its paths from it, and reads g_count at the end for the report and the exit code.
std::string g_out;
int g_count = 0;

void Seed(const std::string& target, const std::string& name, const std::string& bytes)
{
    // An existing directory is no error here, so the makers may switch between targets in any
    // order.
    fs::create_directories(g_out + "/" + target);
    // Opening truncates: a name used again within a target keeps the later bytes. Binary mode
    // leaves line ends as they are.
    std::ofstream f(g_out + "/" + target + "/" + name, std::ios::binary);
    f.write(bytes.data(), std::streamsize(bytes.size()));
    ++g_count;
}

// The good form and two damaged ones: cut in half, and one byte in the header changed.
void SeedWithDamage(const std::string& target, const std::string& name, const std::string& bytes)
{
    Seed(target, name, bytes);
    // Four bytes or fewer get the good form only.
    if (bytes.size() > 4) {
        Seed(target, name + "-cut", bytes.substr(0, bytes.size() / 2));
        std::string flipped = bytes;
        // The tenth byte, or the last one of a shorter input: 6 bytes give index 5. Turning over
        // the top bit keeps the size and is certain to change the byte.
        flipped[std::min<size_t>(flipped.size() - 1, 9)] ^= 0x80;
        Seed(target, name + "-flip", flipped);
    }
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string ReadText(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Four bytes per pixel, rows without padding. With fewColours the red steps every 3 columns and
// the green every 2 rows: the largest such picture made here, 10 by 7, has 4 reds and 4 greens, so
// at most 16 colours, as many as 4 bits can number. Otherwise the sums simply wrap at 256.
std::vector<uint8_t> Rgba(int w, int h, bool fewColours)
{
    std::vector<uint8_t> p(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* q = &p[(size_t(y) * w + x) * 4];
            q[0] = uint8_t(fewColours ? (x / 3) * 40 : x * 17 + y);
            q[1] = uint8_t(fewColours ? (y / 2) * 60 : y * 29);
            q[2] = uint8_t(fewColours ? 0 : (x < w / 2 ? 200 : x * y));
            // A ramp from 0 in the left column to 255 in the right one: with w = 7, x = 3 gives
            // 765 / 6 = 127. The max keeps a picture one pixel wide from dividing by zero.
            q[3] = uint8_t(x * 255 / std::max(1, w - 1));
        }
    return p;
}

void Pictures()
{
    // Numbers the combinations and also varies size and options by its remainders and low bits: n
    // = 5 gives 8 by 7 pixels, packed rows and 256 alpha levels.
    int n = 0;
    for (int kind : {kImageBM, kImageCM, kImageAM})
        for (int bits : {4, 8, 16, 24, 32})
            for (bool raw : {false, true}) {
                // Skipped before n is counted, so BM takes 0 to 4, and CM and AM ten numbers each
                // after it.
                if (kind == kImageBM && raw)
                    continue;
                const int w = 7 + n % 4, h = 5 + n % 3;
                ImageEncodeOptions o;
                o.kind = kind;
                o.bits = bits;
                o.raw = raw;
                o.packedRows = (n & 1) != 0;
                o.alphaLevels = (n & 2) ? 17 : 256;
                std::string out, error;
                std::vector<uint8_t> rgba = Rgba(w, h, bits <= 8);
                if (EncodeImage(w, h, rgba.data(), o, &out, &error))
                    SeedWithDamage("image", "pic" + std::to_string(n), out);
                // Counted even when EncodeImage refuses, so a picture's name stays tied to its
                // combination.
                ++n;
            }
}

// Each input is a seven-byte head (the selector, the packed size in four bytes, then 16 and 0)
// followed by the packed data. The sample has a long run, single values and a short run at its
// end.
void Runs()
{
    const uint8_t flat[16] = {1, 1, 1, 1, 1, 1, 1, 1, 2, 3, 4, 5, 6, 7, 8, 8};
    static const int kUnits[5][2] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 4}};   // selector, unit
    for (const auto& u : kUnits) {
        // PackRuns gets whole units only: with unit 3 that is 16 - 1 = 15 bytes, with the others
        // all 16.
        std::string packed = PackRuns(flat, sizeof flat - sizeof flat % u[1], u[1]);
        std::string in;
        in.push_back(char(u[0]));
        const uint32_t stored = uint32_t(packed.size());
        // Lowest byte first whatever the machine's own order: a size of 10 is stored as 10, 0, 0,
        // 0.
        for (int i = 0; i < 4; ++i)
            in.push_back(char(stored >> (8 * i)));
        in.push_back(char(sizeof flat));
        in.push_back(0);
        Seed("unpack", "runs" + std::to_string(u[1]), in + packed);
    }
}

// The five members include one with no data and one whose name is 15 bytes long; the last archive
// has no members at all.
void Archives()
{
    CArcWriter w;
    w.Add("bg001", "background bytes");
    w.Add("bg002", std::string(100, 'x'));
    w.Add("ch_a", "c");
    w.Add("se01", "");
    w.Add("fifteen_bytes__", "long name");
    SeedWithDamage("arc", "arc5", w.Build());
    CArcWriter one;
    one.Add("a", "1");
    Seed("arc", "arc1", one.Build());
    Seed("arc", "empty", CArcWriter().Build());
}

void Masks()
{
    // A picture smaller than the 46 by 34 passed with it. Its values wrap at 256: i = 37 gives
    // 259, stored as 3.
    CMaskPicture m;
    m.name = "fuzz";
    m.width = 16;
    m.height = 12;
    for (int i = 0; i < 16 * 12; ++i)
        m.values.push_back(uint8_t(i * 7));
    SeedWithDamage("mask", "tile", EncodeMaskMember(m, 46, 34));
    CMaskPicture full;
    full.width = 46;
    full.height = 34;
    // Covers the whole 46 by 34, from 0 in the top row to 255 in the bottom one (33 * 255 / 33).
    for (int y = 0; y < 34; ++y)
        for (int x = 0; x < 46; ++x)
            full.values.push_back(uint8_t(y * 255 / 33));
    Seed("mask", "full", EncodeMaskMember(full, 46, 34));
}

void Sounds()
{
    std::vector<int16_t> s = SineWave(2, 22050, 440, 800, 8000);
    std::string wave = BuildWave16(2, 22050, s);
    // The stream target's inputs carry one byte ahead of the sound data; strcmp gives 0 for
    // "stream", so only that one gets the prefix.
    for (const char* t : {"sound", "stream"})
        SeedWithDamage(t, "wave16", std::string(std::strcmp(t, "stream") ? "" : "\x01") + wave);
    Seed("stream", "wave16-worker", "\x3d" + wave);   // played by the real worker thread
    // 0x80 is the middle of unsigned 8-bit samples, so this is silence.
    std::string pcm8(400, '\x80');
    Seed("sound", "wave8", BuildWave(1, 11025, 8, pcm8));
    // LIST stands before "fmt " and fact between it and data, so a reader has to step over chunks
    // to reach the samples. The LIST body has an odd length, 7 bytes.
    Seed("sound", "extra-chunks", RiffWave(RiffChunk("LIST", "INFOabc", false) + RiffChunk("fmt ", WaveFormatBody(1, 44100, 16)) +
                                           RiffChunk("fact", "1234") + RiffChunk("data", std::string(64, '\x01'))));
    std::string ogg;
    if (EncodeOgg(1, 22050, SineWave(1, 22050, 330, 4000, 9000), 0.1f, ogg)) {
        SeedWithDamage("sound", "ogg", ogg);
        SeedWithDamage("stream", "ogg", "\x03" + ogg);
        Seed("stream", "ogg-worker", "\x3f" + ogg);
    }
}

void Settings()
{
    Seed("config", "full", "[Path]\r\nDataPath=/games/data\r\nVoicePath=NONE\r\nSaveDataPath=/games/save\r\n"
                           "[Config]\r\nBgmSwitch=80\r\nSESwitch=50\r\nVoiceSwitch=1\r\nEffectSwitch=1\r\n"
                           "FullScreen=0\r\nTextSpeed=1\r\nMovieSwitch=1\r\nBalanceSwitch=0\r\n");
    // Lower-case names, spaces round the equals sign, a negative level, bare line feeds, a
    // 400-character path and bytes above 0x7f.
    Seed("config", "odd", "[config]\nbgmswitch = -5\n[Path]\nDataPath=" + std::string(400, 'p') + "\nVoicePath=\x82\xa0\n");
}

std::vector<std::string> StoryFiles()
{
    std::vector<std::string> files;
    std::error_code ec;
    // With ec, a directory that cannot be opened gives an empty list instead of an exception. The
    // order of the files is unspecified, which does no harm because seeds are named after them.
    for (const auto& e : fs::directory_iterator(std::string(TB_SOURCE_DIR) + "/demo/story", ec))
        if (e.path().extension() == ".story")
            files.push_back(e.path().string());
    return files;
}

// A story in pieces of at most `limit` bytes (the story target's inputs are cut at 1 KB): what
// stands before the first block, then each block after it as far as both fit, a longer block
// alone, cut at a line. Each piece shows the compiler constructs a whole file would hide.
std::vector<std::string> StoryPieces(const std::string& text, size_t limit)
{
    std::string head, block;
    std::vector<std::string> blocks;
    std::istringstream in(text);
    std::string line;
    bool inBlock = false;
    while (std::getline(in, line)) {
        // Only a line starting in the first column opens a block, and only a bare "end" there
        // closes it, so the indented "end" of a while or an if stays inside. Lines between blocks
        // join the head, even those after the first block.
        if (!inBlock && line.rfind("block ", 0) == 0)
            inBlock = true;
        (inBlock ? block : head) += line + "\n";
        if (inBlock && line == "end") {
            blocks.push_back(block);
            block.clear();
            inBlock = false;
        }
    }
    auto cut = [&](std::string t) {
        if (t.size() > limit)
            t.resize(t.rfind('\n', limit - 1) + 1);
        return t;
    };
    // The head is a piece of its own, so the result is never empty.
    std::vector<std::string> pieces{cut(head)};
    for (const std::string& b : blocks)
        pieces.push_back(head.size() + b.size() <= limit ? head + b : cut(b));
    return pieces;
}

// Loops, arrays, every kind of operator and calls: the script machine's own seed, where the
// translated form and the plain interpreter have most to agree on.
constexpr char kMachineStory[] = R"(
var total
var cells[8]

block main
    var i
    var j
    var k
    i = 0
    while i < 40
        j = i % 8
        cells[j] = cells[j] + i * 3 - 1
        k = i / 3
        if k > 5 && j != 2 || i == 7
            total = total + k
        end
        if i >= 30
            total = total - cells[j] % 5
        end
        i = i + 1
    end
    call count
    call count
    i = 0
    while i <= 1000
        i = i + 1
    end
    AllowMenu 1
end

block count
    var n
    n = n + 1
    total = total * 2 + n
end
)";

void Stories()
{
    // The texts are written before compiling, so the story target has them even if a compile
    // fails.
    Seed("story", "fuzz.story", kFuzzStory);
    Seed("story", "machine.story", kMachineStory);
    StoryCompileResult machine = CompileStory("machine.story", kMachineStory);
    if (machine.ok) {
        SeedWithDamage("script", "machine.sct", std::string(machine.script.begin(), machine.script.end()));
        Seed("disasm", "machine.sct", std::string(machine.script.begin(), machine.script.end()));
    }
    StoryCompileResult r = CompileStory("fuzz.story", kFuzzStory);
    if (r.ok) {
        const std::string sct(r.script.begin(), r.script.end());
        SeedWithDamage("script", "fuzz.sct", sct);
        SeedWithDamage("disasm", "fuzz.sct", sct);
        Seed("save", "marks", std::string(r.readMarks.begin(), r.readMarks.end()));
    }
    for (const std::string& file : StoryFiles()) {
        const std::string name = fs::path(file).filename().string();
        const std::string text = ReadText(file);
        Seed("story", name, text);
        int n = 0;
        // Numbered from 1, the head first. A piece may lack its head or its closing "end", so a
        // failed compile is expected and costs only the disasm seed.
        for (const std::string& piece : StoryPieces(text, 1024)) {
            const std::string pieceName = name + "-" + std::to_string(++n);
            Seed("story", pieceName, piece);
            // the disassembler's inputs are cut at 4 KB: a whole compiled file is larger
            StoryCompileResult pc = CompileStory(pieceName, piece);
            if (pc.ok)
                Seed("disasm", pieceName + ".sct", std::string(pc.script.begin(), pc.script.end()));
        }
        StoryCompileResult c = CompileStoryFile(file);
        if (c.ok) {
            const std::string sct(c.script.begin(), c.script.end());
            Seed("script", name + ".sct", sct);
            Seed("disasm", name + ".sct", sct);
            if (!c.readMarks.empty())
                Seed("save", name + ".marks", std::string(c.readMarks.begin(), c.readMarks.end()));
        }
    }
}

// A slot saved from the story at its first page, and the system record written after it.
void Saves()
{
    // Comes first: it sets up the platform and the game and save directories that everything below
    // uses.
    CFuzzWorld& w = FuzzWorld();
    StoryCompileResult r = CompileStory("fuzz.story", kFuzzStory);
    if (!r.ok)
        return;
    // The save target compiles the same story to the same file name and also loads slot 2, so the
    // slot made here matches its script.
    const std::string sct = w.Game() + "main.sct";
    WriteBytes(sct, std::string(r.script.begin(), r.script.end()));
    {
        // the message window's click icon, which every story object loads
        ImageEncodeOptions o;
        o.kind = kImageCM;
        o.bits = 24;
        std::vector<uint8_t> rgba = Rgba(162, 18, false);
        std::string icon, error;
        CArcWriter g;
        if (EncodeImage(162, 18, rgba.data(), o, &icon, &error))
            g.Add("sg023", icon);
        g.Write(w.Game() + "graphic.arc");
        // Needs graphic.arc already on disk, and has to come before the script below is opened,
        // which loads the icon.
        OpenArchives();
    }
    {
        // Declared before the script, so it is destroyed after it.
        CSaveData save;
        g_saveData = &save;
        CScript s;
        if (s.OpenScript(sct.c_str())) {
            // Runs until the script leaves kRun, for at most 300 frames of 16 ms, 4.8 s of
            // platform time, so a story that never waits cannot hold up the tool.
            for (int i = 0; i < 300 && s.Substate() == CScript::kRun; ++i) {
                s.Update();
                CPlatform::Get().Sleep(16);
            }
            if (SaveScriptSlot(s, 2))
                SeedWithDamage("save", "slot", ReadText(w.Save() + CSaveData::SlotFileName(2)));
        }
        // Gives the system record something other than its starting state before it is written.
        save.SetPictureSeen(4);
        save.WriteSystem();
        g_saveData = nullptr;
    }
    CloseArchives();
    SeedWithDamage("save", "system", ReadText(w.Save() + "data00.sav"));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: tb-fuzz-seeds OUT\n");
        return 2;
    }
    // Has to precede the makers, which write through Seed.
    g_out = argv[1];
    Pictures();
    Runs();
    Archives();
    Masks();
    Sounds();
    Settings();
    Stories();
    Saves();
    std::printf("%d seeds in %s\n", g_count, g_out.c_str());
    // 0 when seeds were counted, 1 when there were none, 2 above for wrong usage.
    return g_count > 0 ? 0 : 1;
}
