// The story's message window: a frame picture, up to three lines of Shift-JIS text written one
// character at a time with Japanese line breaking, the speaker's name plate and a click icon.
// Every glyph is drawn at three times its size, reduced to a 3x3 coverage count and mixed with
// the frame picture under it, so text is smooth at every display depth. The window also owns
// the choice menu and the backlog (MessageWindowChoice.cpp, MessageWindowBacklog.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/ButtonMap.h"
#include "graphics/DirtyRect.h"
#include "platform/Types.h"

class CSprite;
class CPixelSurface;
class CFont;

// The sound manager sits beside the text layer, so the window plays its interface sounds
// through this hook (the story sets it; null plays nothing).
using TextSoundHook = void (*)(const char* name);
inline TextSoundHook g_textPlaySystemSe = nullptr;

// One row of the font table: character width and height, full-width advance, line height and
// the scratch size (the glyph is drawn at three times w and h).
struct TextFontRow {
    int w, h, advance, lineHeight, scratchW, scratchH;
};
constexpr int kTextFontCount = 12;
extern const TextFontRow kTextFonts[kTextFontCount];

constexpr int kPageLines = 3;
constexpr int kPageLineBytes = 53;
constexpr int kSourceTextSize = 1024;
constexpr int kNameSize = 13;
constexpr int kVoiceNameSize = 32;
constexpr int kBacklogSize = 100;
constexpr int kMaxChoices = 3;
constexpr int kChoiceTextSize = 61;

// Text states returned by TickText.
enum : int {
    kTextFinished = 0,
    kTextWaitClick = 1,
    kTextWriting = 2,
    kTextPaused = 3,
};

// A filed page: 208 bytes as the backlog keeps it.
struct BacklogEntry {
    char lines[kPageLines][kPageLineBytes];
    char name[kNameSize];
    char voiceName[kVoiceNameSize];
    int32_t fontIndex;
};
static_assert(sizeof(BacklogEntry) == 208, "a backlog entry is 208 bytes");

class CMessageWindow : public CButtonMap {
public:
    // textOnly: no frame, layers, markers or icon (the save/load screen and the name entry use
    // the window only to draw strings with SelectFont, SetTextColor and DrawString).
    explicit CMessageWindow(bool textOnly = false);
    ~CMessageWindow() override;
    CMessageWindow(const CMessageWindow&) = delete;
    CMessageWindow& operator=(const CMessageWindow&) = delete;

    // Text.
    void ShowText(const char* text);
    int TickText();
    void AdvanceText();
    void TickIcon();
    void NewPage();
    void ShowName(const char* name);
    void ClearName();
    void RedrawName();
    void SetWindowVisible(bool on);
    void SelectFont(int index);
    void SetTextColor(uint8_t r, uint8_t g, uint8_t b, bool force = false);
    void SetNameColor(uint8_t r, uint8_t g, uint8_t b, bool force = false);
    void SetShadowColor(uint8_t r, uint8_t g, uint8_t b);
    void GetTextColor(uint8_t& r, uint8_t& g, uint8_t& b) const;
    void GetShadowColor(uint8_t& r, uint8_t& g, uint8_t& b) const;
    void GetNameColor(uint8_t& r, uint8_t& g, uint8_t& b) const;
    void SetVoiceName(const char* name);
    const char* VoiceName() const;   // null when the page has no voice
    void SetAutoText(bool on, int speed);
    void RedrawPage();
    // One line of text without codes, macros or line breaking, mixed against source's picture.
    void DrawString(const char* text, CSprite* source, int sourceX, int sourceY, CSprite* destination, int x,
                    int y);

    // Screen protocol.
    HRESULT_T Draw(CPixelSurface* target);
    void CreateSurfaces();
    void ReleaseSurfaces();
    void RestoreSurfaces();
    // Hands the window's dirty rectangle to the frame dirty region and empties it.
    void FlushDirty();

    // Choices.
    bool AddChoice(const char* text, int value);
    bool ShowChoices();
    void SetChoicesVisible(bool on);
    bool ChoicesVisible() const;
    void ChoiceHover(int x, int y);
    void ChoicePress(int x, int y);
    void ChoiceRelease(int x, int y);
    void ChoiceKeyDown(int key);
    void ChoiceKeyUp(int key);

    // Backlog.
    void FilePage();
    // Puts back the backlog a rolled-back page had: its pages oldest first (the last 100
    // are kept) and how many pages had been filed in all by then.
    void RefillBacklog(const std::vector<BacklogEntry>& oldestFirst, uint64_t filed);
    int BacklogBack();
    int BacklogForward();
    void BacklogRestore();

    // What the window changed; the owner merges it into its own or the frame's.
    CDirtyRect dirty;

    // Text state (read by the story and by tests).
    int textState = kTextFinished;
    char sourceText[kSourceTextSize] = {};
    int readPos = 0;
    int line = 0, column = 0;
    int penX = 0, penY = 0;
    char pageLines[kPageLines][kPageLineBytes] = {};
    uint32_t nextCharTime = 0;
    uint32_t pauseUntil = 0;
    bool pausing = false;
    char name[kNameSize] = {};
    char voiceName[kVoiceNameSize] = {};
    int fontIndex = -1;
    bool autoText = false;
    int charDelay = 50;
    int iconFrame = 0;
    uint32_t iconNext = 0;
    bool visible = false;
    Rect windowRect{};

    // Choices.
    char choiceTexts[kMaxChoices][kChoiceTextSize] = {};
    int choiceValues[kMaxChoices] = {};
    int choiceCount = 0;
    int choiceMode = 0;
    int chosenValue = -1;
    int keyHighlight = -1;
    int lastHovered = -1, lastPressed = -1;
    bool pressArmed = false;

    // Backlog.
    int backlogCount = 0;
    uint64_t filedTotal = 0;   // pages filed since the story began (rollback follows the filings)
    int backlogNewest = 0;
    int browseDepth = 0;
    int browsePos = 0;
    const BacklogEntry* BacklogAt(int index) const;

    // The sprites the window made (null when absent). The frame and the choice buttons live in
    // compositor slots 7 and 6; they are looked up there, as the story may empty those slots.
    CSprite* Frame() const;
    CSprite* ButtonSprite() const;
    CSprite* textLayer = nullptr;
    CSprite* nameLayer = nullptr;
    CSprite* icon = nullptr;
    CSprite* choiceTextSprite = nullptr;
    bool textShadow = false, nameShadow = false;   // the shadow markers

private:
    struct ColorSlot {
        uint8_t r = 0, g = 0, b = 0;
        uint32_t packed = 0;
        int depth = 0;   // the display depth `packed` was made for
    };
    enum { kSlotText = 0, kSlotName = 1, kSlotShadow = 2 };

    // Writing.
    int _ReadToken(int& n);
    void _WriteText(bool all);
    void _NewLine();
    void _KeepClosingWait(const char* text);
    void _StartIcon();
    void _HideIcon();
    void _ShowIcon();
    void _ShowIconFrame();
    // Glyphs: render one character into the coverage buffer; blend it with the current colour.
    void _RenderGlyph(const uint8_t* ch, int n);
    void _BlendGlyph(CPixelSurface* dest, int x, int y, const CPixelSurface* source, int sx, int sy);
    void _DrawGlyphWithShadow(CPixelSurface* dest, int x, int y, const CPixelSurface* source, int sx, int sy,
                              bool shadow, int restoreSlot);
    void _DrawNameText();
    void _SetSlot(int slot, uint8_t r, uint8_t g, uint8_t b, bool force);
    uint32_t _Packed(int slot, const CPixelSurface* dest);
    void _ShowSlot(int slot, bool on);

    // Choices.
    void _ChoiceLayout();
    void _ShowChoiceState(int entry, int state);
    void _CloseChoices();
    Rect _ChoiceMenuRect() const;
    void _BuildChoiceText();

    // Backlog.
    void _ShowBacklogEntry(int index);

    bool textOnly_;
    int pauseLength_ = 3;                   // bytes of the pause code being waited on
    bool afterWord_ = false;                // the last character written was a word byte (for word wrap)
    int lastTickState_ = kTextFinished;     // textState as the last TickText left it
    bool browsing_ = false;                 // the live copy holds the page
    CFont* font_ = nullptr;
    std::vector<uint8_t> scratch_;
    std::vector<uint8_t> coverage_;
    // rendered glyphs kept at most (a few MB)
    static constexpr size_t kGlyphCacheSize = 4096;
    int advance_ = 20, lineHeight_ = 26;
    ColorSlot slots_[3];
    int currentSlot_ = kSlotText;
    CSprite* buttonSprite_ = nullptr;   // identity of what was put into slot 6
    CSprite* frame_ = nullptr;          // identity of what was put into slot 7
    Rect choiceRects_[kMaxChoices]{};

    std::vector<std::unique_ptr<BacklogEntry>> backlog_;
    struct LiveCopy {
        char lines[kPageLines][kPageLineBytes];
        char name[kNameSize];
        char voiceName[kVoiceNameSize];
        int fontIndex;
        ColorSlot text, nameColor;
    } live_{};
};

// Whole-window geometry.
constexpr Rect kTextAreaRect{52, 392, 596, 472};
constexpr Rect kNameRect{52, 354, 172, 380};
constexpr Rect kIconRect{582, 450, 600, 468};
