/*
 * Reads a game's data folder with the engine's own readers and collects the problems found. Run
 * goes from the fixed needs of the program (archives, pictures, sounds, masks) to those of the
 * scripts: Script only records who uses which member, and StoryMembers judges those members
 * afterwards. The verdict on a picture or sound is kept, so a failed one is not reported again for
 * each later user. ReadMarks relies on the page positions that Script took from main.sct. A
 * temporary platform object catches the messages of the sound readers and gives the movie a
 * virtual clock.
 */
#include "kit/check/DataCheck.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "config/GameManifest.h"
#include "graphics/CopyImage.h"
#include "graphics/Transition.h"
#include "kit/check/DataContract.h"
#include "kit/story/StoryCompiler.h"
#include "platform/Encoding.h"
#include "platform/Files.h"
#include "platform/Movie.h"
#include "platform/PixelSurface.h"
#include "platform/headless/HeadlessPlatform.h"
#include "resource/ArcFile.h"
#include "resource/ImageReader.h"
#include "save/SaveData.h"
#include "script/Script.h"
#include "script/ScriptFormat.h"
#include "sound/FileRegion.h"
#include "sound/OggSource.h"
#include "sound/RiffParser.h"

namespace {

// Scripts beyond this are not checked: far more than any story compiles to.
constexpr uint64_t kMaxCheckedScript = 256u << 20;

// The whole of a regular file of at most `limit` bytes (a FIFO is refused without waiting).
bool ReadBounded(const std::string& path, uint64_t limit, std::vector<uint8_t>& out)
{
    // The size is compared before the buffer is allocated, so an oversized file costs no memory.
    // An empty file succeeds with an empty buffer.
    uint64_t size = 0;
    FILE* f = OpenRegularFile(path, &size);
    if (!f)
        return false;
    bool ok = size <= limit;
    if (ok) {
        out.resize(size_t(size));
        ok = std::fread(out.data(), 1, out.size(), f) == out.size();
    }
    std::fclose(f);
    return ok;
}

// The sound readers say why they refuse a member through the trace: keep the last line for
// the message instead of letting it reach the terminal.
class CCheckPlatform : public CHeadlessPlatform {
public:
    // Only the latest line is held, so whoever wants the reason for a failure clears it before the
    // call and reads it right after.
    void Trace(const char* sjisText) override { last = SjisToUtf8(sjisText ? sjisText : ""); }
    std::string last;
};

std::string Utf8(const std::string& sjis) { return SjisToUtf8(sjis); }

std::string Quoted(const std::string& sjis) { return "\"" + Utf8(sjis) + "\""; }

std::string Size(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

// Case is ignored, so a script may write a piece's name in other letters than the contract and
// still get its intro.
bool SameName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

const char* KindName(int kind) { return kind == 0 ? "\"BM\"" : kind == 1 ? "\"CM\"" : "\"AM\""; }

// Who needs a member: a screen, or blocks of the scripts.
struct Uses {
    std::string screen;
    std::vector<std::pair<std::string, std::string>> blocks;   // (script, block), in first-use order
    std::string table;                 // only declared: "the image table of main.sct"
    bool tone = false;                 // shown in grey or sepia: must be an 8-bit picture
    std::vector<std::pair<std::string, std::string>> toneBlocks;   // the blocks that do so
    std::string intro;                 // music: the intro part the loop needs
    std::string need;                  // says who needs it instead of "played by <users>"
    std::set<std::pair<std::string, int>> slots;   // pictures: (script, slot) it is declared for

    // An intro sets need because it is played on behalf of another piece; other sounds get the
    // plain phrase.
    std::string Plays() const { return need.empty() ? "played by " + Text() : need; }

    void AddBlock(const std::string& script, const std::string& block)
    {
        // The list is searched rather than kept as a set, since the messages name the blocks in
        // first-use order.
        std::pair<std::string, std::string> b{script, block};
        if (std::find(blocks.begin(), blocks.end(), b) == blocks.end())
            blocks.push_back(b);
    }
    // "the title", "block day25 of main.sct", "blocks scene0, scene1 of main.sct and scene0 of scene.sct"
    std::string Text() const
    {
        // A screen is named alone, even when blocks are recorded too. The table is the last
        // resort, for an image that no command was seen to use.
        if (!screen.empty())
            return screen;
        if (blocks.empty())
            return table;
        // Each script contributes at most three block names: five blocks a to e of main.sct read
        // "blocks a, b, c and 2 more of main.sct".
        std::vector<std::string> scripts;
        for (const auto& b : blocks)
            if (std::find(scripts.begin(), scripts.end(), b.first) == scripts.end())
                scripts.push_back(b.first);
        std::string t = blocks.size() == 1 ? "block " : "blocks ";
        for (size_t s = 0; s < scripts.size(); ++s) {
            std::vector<std::string> names;
            for (const auto& b : blocks)
                if (b.first == scripts[s])
                    names.push_back(b.second);
            t += s ? " and " : "";
            for (size_t i = 0; i < names.size() && i < 3; ++i)
                t += (i ? ", " : "") + names[i];
            if (names.size() > 3)
                t += " and " + std::to_string(names.size() - 3) + " more";
            t += " of " + scripts[s];
        }
        return t;
    }
};

Uses ScreenUse(const std::string& screen, const std::string& intro = "")
{
    Uses u;
    u.screen = screen;
    u.intro = intro;
    return u;
}

struct Decoded {
    bool ok = false;
    ImageInfo info{};
    std::vector<uint8_t> rgb;     // top row first, 3 bytes a pixel
    std::vector<uint8_t> alpha;   // "AM" only: top row first, 0 = fully transparent
};

// One check of one folder. The fields hold what earlier steps learned for later ones, so the order
// of calls in Run matters. Run moves the report out at the end, and an object therefore serves one
// run.
class CChecker {
public:
    CChecker(std::string dir, const DataCheckProgress& progress) : dir_(std::move(dir)), progress_(progress) {}
    DataCheckReport Run();

private:
    std::string dir_;
    // Refers to the caller's function, which has to outlive the checker.
    const DataCheckProgress& progress_;
    DataCheckReport report_;
    CCheckPlatform platform_;
    std::map<std::string, std::string> onDisk_;   // lower-case name -> name in the folder
    // Only archives that opened are kept here, so Arc gives null for the others.
    std::map<std::string, std::unique_ptr<CArcFile>> arcs_;
    // story members: archive -> member -> who uses it
    std::map<std::string, std::map<std::string, Uses>> storyUses_;
    // Blocks without pages have an entry too, so that ReadMarks can tell an empty block from an
    // unknown one.
    std::map<std::string, std::vector<uint32_t>> mainPages_;   // main.sct block -> page positions
    // Set only when main.sct was taken apart without a fault; otherwise the read marks are not
    // compared with it.
    bool haveMain_ = false;
    // each member is judged once, whoever else needs it: the bits of a picture (0 when it
    // failed), and a sound's format (no value when it failed)
    std::map<std::string, int> pictureBits_;
    std::set<std::pair<std::string, int>> movedSlots_;   // (script, slot) a MoveChar moves
    std::set<std::string> movesAnySlot_;                 // scripts that move a slot computed at run time
    // "slot 3 of main.sct" when a MoveChar moves this picture's slot, else ""
    std::string MovedBy(const Uses& uses) const
    {
        // A slot computed at run time could be any, so each declared slot of such a script counts
        // as moved.
        for (const auto& s : uses.slots)
            if (movedSlots_.count(s) || movesAnySlot_.count(s.first))
                return "slot " + std::to_string(s.second) + " of " + s.first;
        return "";
    }
    std::map<std::string, std::optional<WaveFormatEx>> soundFormats_;
    // Intros already compared, so one shared by several users is reported once.
    std::set<std::string> introsCompared_;

    void Problem(const std::string& where, const std::string& text) { report_.problems.push_back({where, text}); }
    void Progress(const std::string& stage, int done, int total)
    {
        if (progress_)
            progress_(stage, done, total);
    }
    std::string Path(const std::string& file) const
    {
        // The name as it stands on disk is used, so OP.MPG is opened for op.mpg even where the
        // file system tells case apart. An unlisted file keeps the name asked for.
        auto it = onDisk_.find(Lower(file));
        return dir_ + "/" + (it == onDisk_.end() ? file : it->second);
    }
    static std::string Lower(std::string s)
    {
        // The cast keeps bytes from 0x80 up from reaching tolower as negative numbers, which it
        // does not allow.
        for (char& c : s)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }
    bool Exists(const std::string& file) const { return onDisk_.count(Lower(file)) != 0; }

    void ListFolder();
    void Archives();
    const CArcFile* Arc(const std::string& file) const
    {
        auto it = arcs_.find(file);
        return it == arcs_.end() ? nullptr : it->second.get();
    }
    Decoded Decode(const CArcFile& arc, const std::string& name);
    void Pictures();
    void CheckPicture(const std::string& name, const Uses& uses, int kind, int width, int height, unsigned key);
    bool SoundFormat(const std::string& arcFile, const std::string& name, const Uses& uses, WaveFormatEx* format);
    bool _SoundFormat(const std::string& arcFile, const std::string& name, const Uses& uses, WaveFormatEx* format);
    void Sounds(const std::string& arcFile, const std::vector<ContractSound>& sounds);
    void Music(const std::string& name, const std::string& intro, const Uses& uses);
    void Masks();
    void Script(const std::string& file);
    void StoryMembers();
    void ReadMarks();
    void Movie();
};

void CChecker::ListFolder()
{
    if (DIR* d = opendir(dir_.c_str())) {
        // emplace keeps the first entry when two names differ only in case. A folder that cannot
        // be opened leaves the map empty, and its files then count as missing.
        while (dirent* e = readdir(d))
            onDisk_.emplace(Lower(e->d_name), e->d_name);
        closedir(d);
    }
}

DataCheckReport CChecker::Run()
{
    // The one finding that ends the run at once: without a folder the later steps would only
    // report one file after another as missing.
    struct stat st;
    if (stat(dir_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        Problem(dir_, "not a folder");
        return std::move(report_);
    }
    // The platform is reached through a global, so this one stands in for the length of the run,
    // and the former one, or null, is put back at the end. platform_ dies with the checker and
    // must not stay registered.
    CPlatform* before = CPlatform::Exists() ? &CPlatform::Get() : nullptr;
    CPlatform::Set(&platform_);
    ListFolder();
    const CGameManifest manifest = ReadGameManifest(dir_);
    if (manifest.present)
        ++report_.checked;
    for (const std::string& p : manifest.problems)
        Problem(kManifestName, p);
    // This comes before the members are checked, as the later steps take their open archives from
    // arcs_.
    Archives();
    Pictures();
    Sounds("se.arc", ContractEffects());
    Sounds("sysvoice.arc", ContractSystemVoices());
    Progress("sound.arc", 0, int(ContractMusic().size()));
    int n = 0;
    for (const ContractSound& m : ContractMusic()) {
        Music(m.name, m.intro, ScreenUse(m.user, m.intro));
        Progress("sound.arc", ++n, int(ContractMusic().size()));
    }
    Masks();
    Script("main.sct");
    Script("scene.sct");
    // Both scripts are read before a story member is judged, so that the messages can name users
    // from both and the moved slots are all known.
    StoryMembers();
    ReadMarks();
    Movie();
    CPlatform::Set(before);
    return std::move(report_);
}

void CChecker::Archives()
{
    for (const ContractArchive& a : ContractArchives()) {
        ++report_.checked;
        if (!Exists(a.file)) {
            Problem(a.file, std::string("missing (") + a.user + " cannot load)");
            continue;
        }
        auto arc = std::make_unique<CArcFile>();
        if (!arc->Open(Path(a.file).c_str())) {
            Problem(a.file, "cannot be read: " + (arc->Error().empty() ? std::string("not an archive") : arc->Error()));
            continue;
        }
        // the intact members are served; what was set aside shows up below as missing
        if (!arc->Damage().empty())
            Problem(a.file, "damaged: " + arc->Damage());
        // a member the name search cannot reach is as good as missing
        // (the lookup worked out for all entries at once: a table may hold a million of them)
        const auto& entries = arc->Entries();
        // The first record of a key wins, and a negative start is read as the beginning of the
        // table.
        std::map<uint32_t, int> startOfKey;
        for (const CArcFile::IndexEntry& ie : arc->Index())
            startOfKey.emplace(ie.key, ie.start < 0 ? 0 : ie.start);
        // The entry numbers of a name are added in rising order, which lower_bound below needs.
        std::map<std::string, std::vector<int>> where;
        for (size_t i = 0; i < entries.size(); ++i)
            where[entries[i].name].push_back(int(i));
        for (size_t i = 0; i < entries.size(); ++i) {
            const char* name = entries[i].name;
            if (!name[0])
                continue;
            // Follows a lookup by name, which runs from the start given for the name's key to the
            // end of the table. With a name at entries 4 and 9, a start of 2 finds 4, so entry 9
            // is reported as a second member; a start of 10 finds none, so both are reported as
            // hidden.
            auto key = startOfKey.find(ArcKeyOf(name));
            const int start = key == startOfKey.end() ? 0 : key->second;
            const std::vector<int>& at = where[name];
            auto it = std::lower_bound(at.begin(), at.end(), start);
            int found = it == at.end() ? -1 : *it;
            if (found < 0)
                Problem(std::string(a.file) + ": " + Utf8(name), "in the table, but the index hides it from every lookup");
            else if (size_t(found) < i)
                Problem(std::string(a.file) + ": " + Utf8(name), "a second member of this name: only the first is ever read");
        }
        // The map owns the archive until the checker is destroyed, and the pointers Arc hands out
        // rely on that.
        arcs_[a.file] = std::move(arc);
    }
}

// Takes a member from stream to decoded picture to RGB. An early return leaves ok false, whatever
// was filled in so far, so callers must test ok before using the rest.
Decoded CChecker::Decode(const CArcFile& arc, const std::string& name)
{
    Decoded d;
    std::unique_ptr<CArcStream> s(arc.OpenMember(name.c_str()));
    if (!s)
        return d;
    CImageReaderAM reader;
    DecodedPicture pic;
    if (!reader.LoadFromStream(&pic, &d.info, s.get()))
        return d;
    int w = 0, h = 0;
    if (!DibToRgb(pic.info.data(), pic.info.size(), pic.pixels.data(), pic.pixels.size(), d.rgb, &w, &h))
        return d;
    // The plane is copied because the reader ends with this function.
    if (d.info.kind == 2 && reader.AlphaPlane())
        d.alpha.assign(reader.AlphaPlane(), reader.AlphaPlane() + size_t(w) * h);
    d.ok = true;
    return d;
}

// Judges a member of graphic.arc for one user. A kind below 0, a width of 0 and a zero key each
// switch off their test; StoryMembers passes such values because a script states no demands of
// that sort.
void CChecker::CheckPicture(const std::string& name, const Uses& uses, int kind, int width, int height, unsigned key)
{
    const CArcFile* arc = Arc("graphic.arc");
    if (!arc)
        return;   // the archive itself is already reported
    const std::string where = "graphic.arc: " + Utf8(name);
    // Also run for a picture judged earlier, since the use by a screen knows nothing of grey or
    // sepia commands in the scripts. The local Uses makes the message name only the blocks with
    // such a command.
    auto tone = [&](int bits) {
        Uses toned;
        toned.blocks = uses.toneBlocks;
        if (uses.tone && bits != 8)
            Problem(where, "is a " + std::to_string(bits) + "-bit picture: the grey and sepia tones (" + toned.Text() +
                               ") change only 8-bit pictures");
    };
    // A stored 0 means that the picture failed and was reported, so nothing more is said about it.
    if (auto seen = pictureBits_.find(name); seen != pictureBits_.end()) {
        if (seen->second)
            tone(seen->second);
        return;
    }
    ++report_.checked;
    // Entered as failed at first. The depth replaces the 0 only after decoding, so both early
    // returns leave the failure on record.
    pictureBits_[name] = 0;
    if (arc->FindEntry(name.c_str()) < 0) {
        Problem(where, "missing (loaded by " + uses.Text() + ")");
        return;
    }
    Decoded d = Decode(*arc, name);
    if (!d.ok) {
        Problem(where, "does not decode: not a \"BM\", \"CM\" or \"AM\" picture, or damaged (" + uses.Text() + ")");
        return;
    }
    const ImageInfo& info = d.info;
    pictureBits_[name] = info.bitsPerPixel;
    if (width > 0 && (info.width != width || info.height != height))
        Problem(where, "is " + Size(info.width, info.height) + "; " + uses.Text() + " expects " + Size(width, height));
    if (kind >= 0 && info.kind != kind)
        Problem(where, std::string("is a ") + KindName(info.kind) + " picture; " + uses.Text() + " draws it with its alpha (an " +
                           KindName(kind) + " picture)");
    tone(info.bitsPerPixel);
    // Asked only for story pictures with an alpha plane; without one there is no hidden colour to
    // find.
    const std::string moved = uses.screen.empty() && !d.alpha.empty() ? MovedBy(uses) : "";
    if (!moved.empty()) {
        // a character's move works on a copy keyed on black: colour under full transparency shows;
        // everywhere else the alpha hides it
        long hidden = 0;
        // The second condition keeps the three colour bytes inside rgb, should it be shorter than
        // the alpha plane calls for.
        for (size_t i = 0; i < d.alpha.size() && 3 * i + 2 < d.rgb.size(); ++i)
            if (!d.alpha[i] && (d.rgb[3 * i] || d.rgb[3 * i + 1] || d.rgb[3 * i + 2]))
                ++hidden;
        if (hidden)
            Problem(where, std::to_string(hidden) + " fully transparent pixels are not black: MoveChar (" + moved +
                               ") shows them; encode the picture again with tamberin-kit image encode, which makes "
                               "them black");
    }
    if (!key)
        return;
    const int w = info.width, h = info.height;
    // In a picture 640 wide, the pixel at x 2 and y 1 starts at byte (640 + 2) * 3 = 1926.
    auto px = [&](int x, int y) { return &d.rgb[(size_t(y) * w + x) * 3]; };
    const struct {
        unsigned bit;
        int x, y;
        const char* name;
    } corners[] = {{kKeyTopLeft, 0, 0, "top-left"},
                   {kKeyTopRight, w - 1, 0, "top-right"},
                   {kKeyBottomLeft, 0, h - 1, "bottom-left"},
                   {kKeyBottomRight, w - 1, h - 1, "bottom-right"}};
    // key is a set of bits, so one picture may be tested at several corners, and each wrong corner
    // gets its own line.
    for (const auto& c : corners) {
        const uint8_t* p = px(c.x, c.y);
        if ((key & c.bit) && (p[0] || p[1] || p[2]))
            Problem(where, std::string("the ") + c.name + " pixel, which the colour key is taken from, is not black (" +
                               uses.Text() + " would key out its colour instead)");
    }
    // a 16-bit display keeps 5 or 6 bits a channel: darker pixels become black, and keyed out
    long dark = 0;
    // A channel below 8 becomes 0 when cut to five bits, so (7, 3, 0) is counted and (8, 0, 0) is
    // not. Pure black is meant to be keyed out and stays uncounted.
    for (size_t i = 0; i + 2 < d.rgb.size(); i += 3) {
        const uint8_t* p = &d.rgb[i];
        if ((p[0] || p[1] || p[2]) && p[0] < 8 && p[1] < 8 && p[2] < 8)
            ++dark;
    }
    if (dark)
        Problem(where, std::to_string(dark) + " visible pixels are so dark that a 16-bit display keys them out " +
                           "(keep max(r, g, b) at 8 or more)");
}

void CChecker::Pictures()
{
    const auto& pictures = ContractPictures();
    int n = 0;
    for (const ContractPicture& p : pictures) {
        Progress("graphic.arc", n++, int(pictures.size()));
        CheckPicture(p.name, ScreenUse(p.user), p.kind, p.width, p.height, p.key);
    }
    Progress("graphic.arc", n, int(pictures.size()));
}

// Keeps the verdict of _SoundFormat for each archive and member, so a failed sound is reported for
// its first user only. format may be null and is written only on success.
bool CChecker::SoundFormat(const std::string& arcFile, const std::string& name, const Uses& uses, WaveFormatEx* format)
{
    const std::string key = arcFile + "/" + name;
    if (auto seen = soundFormats_.find(key); seen != soundFormats_.end()) {
        if (seen->second && format)
            *format = *seen->second;
        return seen->second.has_value();
    }
    WaveFormatEx found{};
    bool ok = _SoundFormat(arcFile, name, uses, &found);
    // The empty optional is still an entry in the map, which keeps a failed member from being read
    // again.
    soundFormats_[key] = ok ? std::optional<WaveFormatEx>(found) : std::nullopt;
    if (ok && format)
        *format = found;
    return ok;
}

bool CChecker::_SoundFormat(const std::string& arcFile, const std::string& name, const Uses& uses, WaveFormatEx* format)
{
    ++report_.checked;
    const CArcFile* arc = Arc(arcFile);
    // Fails without a line of its own, as the fault lies with the archive and not with this
    // member.
    if (!arc)
        return false;
    const std::string where = arcFile + ": " + Utf8(name);
    uint32_t size = 0;
    std::unique_ptr<CArcStream> s(arc->OpenMember(name.c_str(), &size));
    if (!s) {
        Problem(where, "missing (" + uses.Plays() + ")");
        return false;
    }
    char head[4] = {};
    CFileRegion region;
    bool ok = false;
    // Cleared so that a reason left by an earlier member is not quoted for this one.
    platform_.last.clear();
    // Reading the tag moves the stream on, so it is set back to the start before the region takes
    // it over. A member under four bytes fails here and gets the general message below.
    if (size >= 4 && s->ReadExact(head, 4) && s->SeekMember(0) && region.Attach(s.get(), size)) {
        if (!std::memcmp(head, "RIFF", 4)) {
            RiffInfo info;
            ok = ParseRiffWave(region, info, "check") != 0;
            if (ok && format)
                *format = info.format;
        } else if (!std::memcmp(head, "OggS", 4)) {
            int64_t bytes = 0;
            WaveFormatEx f;
            ok = ReadOggInfo(region, f, bytes) != 0;
            if (ok && format)
                *format = f;
            // Headers that parse are not enough: a stream with nothing to play is reported as
            // well, and counts as failed.
            if (ok && bytes <= 0) {
                Problem(where, "an Ogg Vorbis stream without samples (" + uses.Text() + ")");
                return false;
            }
        } else {
            Problem(where, "neither RIFF WAVE nor Ogg Vorbis (" + uses.Plays() + ")");
            return false;
        }
    }
    region.Close();
    if (!ok) {
        std::string why = platform_.last;
        // A line break at the end of the traced text would split the one-line message.
        while (!why.empty() && (why.back() == '\n' || why.back() == '\r'))
            why.pop_back();
        Problem(where, "the sound player refuses it" + (why.empty() ? "" : " (" + why + ")") + "; " + uses.Plays());
    }
    return ok;
}

void CChecker::Sounds(const std::string& arcFile, const std::vector<ContractSound>& sounds)
{
    int n = 0;
    for (const ContractSound& s : sounds) {
        Progress(arcFile, n++, int(sounds.size()));
        // Only the verdict matters for these sounds, so no format is asked for.
        SoundFormat(arcFile, s.name, ScreenUse(s.user), nullptr);
    }
    Progress(arcFile, n, int(sounds.size()));
}

// Checks a piece of music and, when it has one, the intro that leads into it. An intro is compared
// on its first appearance only, with the piece it came with then.
void CChecker::Music(const std::string& name, const std::string& intro, const Uses& uses)
{
    WaveFormatEx loop{}, first{};
    bool haveLoop = SoundFormat("sound.arc", name, uses, &loop);
    if (intro.empty() || !introsCompared_.insert(intro).second)
        return;
    Uses introUses = uses;
    introUses.need = "played by " + uses.Text() + " before " + Utf8(name);
    // The intro is checked even when the loop failed, but the formats are compared only when both
    // could be read.
    if (SoundFormat("sound.arc", intro, introUses, &first) && haveLoop &&
        (first.channels != loop.channels || first.samplesPerSec != loop.samplesPerSec ||
         first.bitsPerSample != loop.bitsPerSample)) {
        auto fmt = [](const WaveFormatEx& f) {
            return std::to_string(f.samplesPerSec) + " Hz " + std::to_string(f.bitsPerSample) + "-bit " +
                   (f.channels == 1 ? "mono" : f.channels == 2 ? "stereo" : std::to_string(f.channels) + " channels");
        };
        Problem("sound.arc: " + Utf8(intro), "is " + fmt(first) + " but " + Utf8(name) + " is " + fmt(loop) +
                                                 ": an intro must have the format of the piece it leads into");
    }
}

void CChecker::Masks()
{
    const std::vector<std::string> names = ContractMasks();
    const CArcFile* arc = Arc("mask.arc");
    int n = 0;
    for (const std::string& name : names) {
        Progress("mask.arc", n++, int(names.size()));
        ++report_.checked;
        if (!arc)
            continue;
        const std::string where = "mask.arc: " + name;
        uint32_t size = 0;
        std::unique_ptr<CArcStream> s(arc->OpenMember(name.c_str(), &size));
        if (!s) {
            Problem(where, "missing (the transitions that use it fail and change the picture at once)");
            continue;
        }
        uint8_t head[kMaskHeaderSize];
        if (size < kMaskHeaderSize || !s->ReadExact(head, sizeof head)) {
            Problem(where, "shorter than the 1040-byte mask header");
            continue;
        }
        // The header starts with the total size, the width and the height as 32-bit numbers. The
        // 256 level counts begin at byte 16 and fill it up to 16 + 256 * 4 = 1040 bytes.
        uint32_t total = sct::ReadU32(head), w = sct::ReadU32(head + 4), h = sct::ReadU32(head + 8);
        // The product is taken in 64 bits, so huge dimensions cannot wrap round to a matching
        // size. Past this test w * h is less than the member's size, which bounds the allocation
        // below.
        if (total != size || w == 0 || h == 0 || uint64_t(w) * h + kMaskHeaderSize != total) {
            Problem(where, "its header (total " + std::to_string(total) + ", " + std::to_string(w) + "x" +
                               std::to_string(h) + ") does not agree with its size of " + std::to_string(size) + " bytes");
            continue;
        }
        std::vector<uint8_t> values(size_t(w) * h);
        if (!s->ReadExact(values.data(), values.size())) {
            Problem(where, "its values end early");
            continue;
        }
        // the 24-bit wipe counts pixels by these numbers: wrong ones stop it early or late
        uint32_t counts[256] = {};
        // The pixels of a 640x480 screen are counted, not those of the mask, so the counts add up
        // to 307200 whatever the mask's size.
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                // A mask smaller than the screen is repeated: with a width of 320, column 400
                // takes its value from column 80. For a 640x480 mask the second form is the plain
                // row-by-row index.
                size_t at = (w < 640 || h < 480) ? size_t(y % h) * w + x % w : size_t(y) * 640 + x;
                ++counts[at < values.size() ? values[at] : 0];
            }
        for (int v = 0; v < 256; ++v)
            if (sct::ReadU32(head + 16 + 4 * v) != counts[v]) {
                // The first level that differs stands for the rest, so a mask gets one such line
                // and not up to 256.
                Problem(where, "its level counts do not match its values (level " + std::to_string(v) + ")");
                break;
            }
    }
    Progress("mask.arc", n, int(names.size()));
}

// Takes a script apart and records what its commands need: members go to storyUses_, moved slots
// and page positions to tables of their own. No member is opened here; what is reported concerns
// the script itself, such as a call to an absent block. A first value known only at run time names
// nothing that could be checked.
void CChecker::Script(const std::string& file)
{
    ++report_.checked;
    const bool main = file == "main.sct";
    if (!Exists(file)) {
        Problem(file, main ? "missing: the story cannot start" : "missing: the scene replays cannot start");
        return;
    }
    std::vector<uint8_t> bytes;
    if (!ReadBounded(Path(file), kMaxCheckedScript, bytes)) {
        Problem(file, "cannot be read (not a readable regular file, or larger than " +
                          std::to_string(kMaxCheckedScript >> 20) + " MB)");
        return;
    }
    Progress(file, 0, 1);
    // Faults do not end this step: the commands that could be listed are still searched for uses.
    DisasmResult r = DisassembleScript(bytes);
    for (const std::string& fault : r.faults)
        Problem(file, fault);
    if (main)
        haveMain_ = r.ok();
    auto declaredImage = [&](const std::string& id) -> const DisasmImage* {
        for (const DisasmImage& i : r.images)
            if (sct::NamesEqual(i.id, id))
                return &i;
        return nullptr;
    };
    auto declaredSound = [&](const std::string& name) {
        for (const DisasmSound& s : r.sounds)
            if (sct::NamesEqual(s.name, name))
                return true;
        return false;
    };
    auto hasBlock = [&](const std::string& name) {
        for (const std::string& b : r.blocks)
            if (sct::NamesEqual(b, name))
                return true;
        return false;
    };
    for (const std::string& b : r.blocks)
        if (main)
            mainPages_[b];
    for (const DisasmCommand& c : r.commands) {
        const sct::CommandInfo* info = sct::FindCommand(c.category, c.code);
        // A command without values names no member. Of these only the page commands of main.sct
        // matter, for ReadMarks.
        if (!info || c.values.empty()) {
            if (info && (info->flags & sct::kCfNewPage) && main)
                mainPages_[c.block].push_back(c.position + 1);   // marks hold the position after the opcode
            continue;
        }
        const std::string block = Utf8(c.block);
        const std::string where = file + ": block " + block;
        const DisasmValue& v0 = c.values[0];
        // The reference stays good while further members are added, because a std::map does not
        // move its entries.
        auto use = [&](const std::string& arc, const std::string& member) -> Uses& {
            Uses& u = storyUses_[arc][member];
            u.AddBlock(file, block);
            return u;
        };
        if (info->flags & sct::kCfDeclaredImage) {
            if (!v0.known)
                continue;
            const DisasmImage* img = declaredImage(v0.text);
            if (!img) {
                Problem(where, std::string(info->name) + " " + Quoted(v0.text) + ": no such image is declared, so it does nothing");
                continue;
            }
            // The part before the first dot is the member's name: bg01.bmp becomes bg01. A name
            // without a dot stays whole, since find then gives npos.
            use("graphic.arc", img->file.substr(0, img->file.find('.')));
            continue;
        }
        // A sound that is declared goes on to the switch below, where the command decides which
        // archive it belongs to.
        if (info->flags & sct::kCfDeclaredSound) {
            if (v0.known && !declaredSound(v0.text)) {
                Problem(where, std::string(info->name) + " " + Quoted(v0.text) + ": the sound is not declared, so it does nothing");
                continue;
            }
        }
        // This stands before the test for unknown values because a slot computed at run time has
        // to be recorded too.
        if (c.category == 10 && c.code == 24) {   // MoveChar
            if (v0.known)
                movedSlots_.emplace(file, v0.number);
            else
                movesAnySlot_.insert(file);
        }
        if (!v0.known)
            continue;
        // Category and code are joined into one number, 1027 for GreyBackground, which stays
        // unambiguous while codes are below 100.
        switch (c.category * 100 + c.code) {
        case 0 * 100 + 1:   // CallBlock
            if (!hasBlock(v0.text))
                Problem(where, "calls " + Quoted(v0.text) + ", a block the script does not have (the call is skipped)");
            break;
        case 10 * 100 + 27:   // GreyBackground
        case 10 * 100 + 29: { // SepiaBackground
            Uses& u = use("graphic.arc", v0.text);
            u.tone = true;
            if (std::find(u.toneBlocks.begin(), u.toneBlocks.end(), std::make_pair(file, block)) == u.toneBlocks.end())
                u.toneBlocks.emplace_back(file, block);
            break;
        }
        case 20 * 100 + 0:    // PlayBgm
        case 20 * 100 + 9:    // FadeInBgm
        case 20 * 100 + 13: { // CrossFadeBgm
            Uses& u = use("sound.arc", v0.text);
            // The script names only the piece itself; the intro comes from the contract's entry
            // for it.
            for (const ContractSound& m : ContractMusic())
                if (SameName(m.name, v0.text))
                    u.intro = m.intro;
            break;
        }
        case 20 * 100 + 2:    // PlaySe
        case 20 * 100 + 11:   // FadeInSe
            use("se.arc", v0.text);
            break;
        case 20 * 100 + 4:    // Voice
            use("scrvoice.arc", v0.text);
            break;
        case 20 * 100 + 14: { // CharVoice
            // The member's name needs both values, and with the second one unknown it cannot be
            // formed.
            if (c.values.size() < 2 || !c.values[1].known)
                break;
            const char* prefix = ScriptVoicePrefix(v0.number);
            if (!prefix) {
                Problem(where, "CharVoice " + std::to_string(v0.number) + ": the characters are 0 to 6");
                break;
            }
            char name[32];
            // The number is padded to four digits, so 7 becomes 0007 behind the prefix.
            std::snprintf(name, sizeof name, "%s%04d", prefix, c.values[1].number);
            use("scrvoice.arc", name);
            break;
        }
        default: break;
        }
    }
    // a declared image is loaded by name when a command reaches it, whichever command that is
    for (const DisasmImage& img : r.images) {
        std::string member = img.file.substr(0, img.file.find('.'));
        auto& uses = storyUses_["graphic.arc"];
        // The table is named as the user only when no command has used the picture. The test with
        // count has to come before [], which would add the entry.
        if (!uses.count(member))
            uses[member].table = "the image table of " + file + " (" + Utf8(img.id) + ")";
        uses[member].slots.emplace(file, img.slot);
    }
    Progress(file, 1, 1);
}

// Judges what the scripts asked for, one archive after another. A member already judged for a
// screen is not read a second time.
void CChecker::StoryMembers()
{
    for (auto& [arc, members] : storyUses_) {
        int n = 0;
        for (auto& [member, uses] : members) {
            Progress(arc + " (story)", n++, int(members.size()));
            if (arc == "graphic.arc")
                CheckPicture(member, uses, -1, 0, 0, kKeyNone);
            else if (arc == "sound.arc")
                Music(member, uses.intro, uses);
            else
                SoundFormat(arc, member, uses, nullptr);
        }
    }
}

// Compares the default read marks with the page positions of main.sct. The table is first walked
// with each offset held to the real file size, and only a table that was read to its end is
// compared block by block.
void CChecker::ReadMarks()
{
    ++report_.checked;
    if (!Exists("at")) {
        Problem("at", "missing: without default read marks every page counts as read, and skipping read text "
                      "skips everything (tamberin-kit compile --marks at)");
        return;
    }
    std::vector<uint8_t> b;
    if (!ReadBounded(Path("at"), kMaxReadMarksSize, b)) {
        Problem("at", "cannot be read (not a readable regular file, or larger than any read-marks table): the "
                      "program counts every page as read");
        return;
    }
    const std::string remake = " (make it again with tamberin-kit compile --marks at)";
    if (b.size() < 8) {
        Problem("at", "shorter than its 8-byte head" + remake);
        return;
    }
    int32_t blocks = sct::ReadI32(&b[0]), atSize = sct::ReadI32(&b[4]);
    // Reported without leaving, since the limits below use the real size and not this field.
    if (atSize != int64_t(b.size()))
        Problem("at", "says it is " + std::to_string(atSize) + " bytes but holds " + std::to_string(b.size()) +
                          ": the program drops it and counts every page as read" + remake);
    if (blocks < 0 || uint64_t(blocks) * 25 + 8 > b.size()) {
        Problem("at", "its block records run past the end of the file" + remake);
        return;
    }
    std::map<std::string, std::vector<uint32_t>> marks;
    // The marks of the blocks follow the records without gaps, in record order: with 2 blocks they
    // begin at 8 + 2 * 25 = 58.
    size_t at = 8 + size_t(blocks) * 25;
    for (int32_t i = 0; i < blocks; ++i) {
        const uint8_t* rec = &b[8 + size_t(i) * 25];
        // A record starts with a 17-byte name, and the number of marks follows at offset 17.
        std::string name = sct::ReadName(rec, 17);
        int32_t count = sct::ReadI32(rec + 17);
        // The offset cannot pass the end of the file, as each count is tested before its marks are
        // read, so the subtraction does not wrap.
        if (count < 0 || uint64_t(count) * 5 > b.size() - at) {
            Problem("at", "the marks of block " + Utf8(name) + " run past the end of the file" + remake);
            return;
        }
        std::vector<uint32_t>& pos = marks[name];
        // A mark takes five bytes, of which the first four are its position; the fifth is not
        // looked at here.
        for (int32_t k = 0; k < count; ++k, at += 5)
            pos.push_back(sct::ReadU32(&b[at]));
    }
    if (!haveMain_)
        return;   // nothing trustworthy to compare with
    // Shared by both loops below. A table made for another script can differ in block after block,
    // so at most eight such lines are printed.
    int mismatches = 0;
    for (const auto& entry : mainPages_) {
        const auto& block = entry.first;
        auto it = std::find_if(marks.begin(), marks.end(), [&](const auto& m) { return sct::NamesEqual(m.first, block); });
        std::vector<uint32_t> want = entry.second;
        // Only the wanted positions are sorted, so the marks in the file must already stand in
        // rising order to match.
        std::sort(want.begin(), want.end());
        if (it == marks.end()) {
            // A block without pages needs no marks, so its absence from the table is accepted.
            if (!want.empty() && mismatches++ < 8)
                Problem("at", "has no read marks for block " + Utf8(block) + " of main.sct" + remake);
            continue;
        }
        if (it->second != want && mismatches++ < 8)
            Problem("at", "the read marks of block " + Utf8(block) + " (" + std::to_string(it->second.size()) +
                              ") do not stand where its " + std::to_string(want.size()) +
                              " pages are: it was made for another main.sct" + remake);
    }
    // The other direction: the first loop started from the blocks of main.sct and could not see
    // extra ones in the table.
    for (const auto& entry : marks) {
        const auto& block = entry.first;
        bool known = std::any_of(mainPages_.begin(), mainPages_.end(),
                                 [&](const auto& p) { return sct::NamesEqual(p.first, block); });
        if (!known && mismatches++ < 8)
            Problem("at", "holds block " + Utf8(block) + ", which main.sct does not have" + remake);
    }
}

void CChecker::Movie()
{
    // a program built without the movie player never reads the movie: the opening goes on without it
    if (!kMoviePlayerBuiltIn)
        return;
    ++report_.checked;
    if (!Exists("op.mpg")) {
        Problem("op.mpg", "missing: the opening movie is left out");
        return;
    }
    std::unique_ptr<CMoviePlayer> movie = OpenMovieFile(platform_, Path("op.mpg"));
    if (!movie) {
        Problem("op.mpg", "the movie player cannot open it (no video stream it decodes)");
        return;
    }
    std::unique_ptr<CPixelSurface> frame = CreateSurface(640, 480);
    const double length = movie->Duration();
    if (!movie->Run()) {
        Problem("op.mpg", "opens, but does not start");
        return;
    }
    // decode the whole movie on the virtual clock, a frame time at a time
    double at = 0;
    // Ends when the position can no longer be read or lies half a second past the stated length.
    // The guard is for a position that stands still: 200000 rounds of 20 ms are 4000 seconds on
    // the virtual clock.
    for (int guard = 0; guard < 200000 && movie->GetPosition(&at) && at < length + 0.5; ++guard) {
        platform_.Sleep(20);
        movie->RenderFrame(frame.get());
        // Fifty rounds of 20 ms make one second of movie time between progress calls.
        if (guard % 50 == 0)
            Progress("op.mpg", int(at * 10), int(length * 10));
    }
    movie->Stop();
    // A file can open and start without a readable picture in it, so the frames are counted after
    // the run.
    if (movie->FramesDecoded() == 0)
        Problem("op.mpg", "opens, but no frame of it decodes");
    Progress("op.mpg", int(length * 10), int(length * 10));   // tenths of a second
}

}  // namespace

DataCheckReport CheckDataFolder(const std::string& dir, const DataCheckProgress& progress)
{
    // One closing slash is dropped, as Path puts its own between folder and file: "game/" becomes
    // "game". A lone "/" stays, since it names the root folder.
    CChecker c(dir.size() > 1 && dir.back() == '/' ? dir.substr(0, dir.size() - 1) : dir, progress);
    return c.Run();
}
