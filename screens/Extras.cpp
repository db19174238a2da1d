// Mode 7: the extras. A menu leads to the gallery of event pictures (seven pages of nine
// places, a picture view with an optional slideshow), the scene replays (a second story object
// on "scene.sct") and the music room. Everything is drawn through the compositor's slots.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "base/Program.h"
#include "config/Config.h"
#include "graphics/Screen.h"
#include "graphics/Sprite.h"
#include "platform/Platform.h"
#include "save/SaveData.h"
#include "screens/App.h"
#include "screens/Overlays.h"
#include "script/Script.h"
#include "sound/SoundManager.h"

namespace {

// ---- tables ----

const Rect kMenuRects[4] = {{404, 126, 540, 170}, {404, 200, 540, 244}, {404, 274, 540, 318}, {418, 416, 536, 456}};
// Source rectangles on the menu sheet, in the same order as kMenuRects and each the size of its
// button: 136 by 44 for the first three, 118 by 40 for the last. Keep the three tables in step,
// since one index picks from all of them.
const Rect kMenuHover[4] = {{0, 0, 136, 44}, {136, 0, 272, 44}, {272, 0, 408, 44}, {408, 0, 526, 40}};
const Rect kMenuPressed[4] = {{0, 44, 136, 88}, {136, 44, 272, 88}, {272, 44, 408, 88}, {408, 40, 526, 80}};

constexpr int kThumbWidth = 130, kThumbHeight = 98;
constexpr int kGalleryButtons = 18;
constexpr int kFirstTab = 9, kSlideshowButton = 16, kGalleryBack = 17;
// The index is the button number that _Act gets: 0 to 8 are the picture places, 9 to 15 the page
// tabs, then the slideshow switch and the back button. The tab of page p is kFirstTab + p.
const Rect kGalleryRects[kGalleryButtons] = {
    {18, 65, 148, 163},    {164, 65, 294, 163},   {310, 65, 440, 163},   {18, 181, 148, 279},
    {164, 181, 294, 279},  {310, 181, 440, 279},  {18, 297, 148, 395},   {164, 297, 294, 395},
    {310, 297, 440, 395},  {30, 416, 76, 460},    {84, 416, 130, 460},   {138, 420, 184, 464},
    {194, 418, 240, 462},  {253, 418, 299, 462},  {313, 414, 359, 458},  {369, 416, 415, 460},
    {460, 16, 602, 54},    {480, 416, 596, 456},
};
const Rect kSlideshowMark{0, 44, 142, 82};
const Rect kGalleryBackHover{142, 44, 258, 84};
const Rect kGalleryBackPressed{258, 44, 374, 84};
// Frames for the last page, where 58 pictures leave places 4 to 8 without one. Each frame is 142
// by 110 and sits 6 left of and 5 above its 130 by 98 place: place 4 at (164, 181) gives (158,
// 176).
const Point kEmptyFrames[5] = {{158, 176}, {304, 176}, {12, 292}, {158, 292}, {304, 292}};

constexpr int kSceneButtons = 13, kSceneBack = 12;
// Twelve title rows, 30 apart, then the back button. Title i is also piece i of the titles sprite.
const Rect kSceneRects[kSceneButtons] = {
    {384, 28, 616, 56},   {384, 58, 616, 86},   {384, 88, 616, 116},  {384, 118, 616, 146}, {384, 148, 616, 176},
    {384, 178, 616, 206}, {384, 208, 616, 236}, {384, 238, 616, 266}, {384, 268, 616, 296}, {384, 298, 616, 326},
    {384, 328, 616, 356}, {384, 358, 616, 386}, {478, 418, 598, 456},
};
const Rect kSceneBackHover{0, 336, 120, 374};
const Rect kSceneBackPressed{120, 336, 240, 374};

constexpr int kMusicButtons = 20;
constexpr int kPlay = 16, kPrevious = 17, kNext = 18, kMusicBack = 19;
const Rect kMusicRects[kMusicButtons] = {
    {77, 37, 287, 59},    {77, 61, 287, 83},    {77, 85, 287, 107},   {77, 109, 287, 131},  {77, 133, 287, 155},
    {77, 157, 287, 179},  {77, 181, 287, 203},  {77, 205, 287, 227},  {77, 229, 287, 251},  {77, 253, 287, 275},
    {77, 277, 287, 299},  {77, 301, 287, 323},  {77, 325, 287, 347},  {77, 349, 287, 371},  {77, 373, 287, 395},
    {77, 397, 287, 419},  {474, 352, 528, 414}, {534, 364, 570, 404}, {572, 364, 608, 404}, {287, 436, 357, 480},
};
// Indexed by button number minus kPlay, so the order is play, previous, next, back. The sixteen
// track buttons have no entries here.
const Rect kMusicHover[4] = {{0, 352, 54, 414}, {108, 352, 144, 392}, {144, 352, 180, 392}, {0, 414, 70, 458}};
const Rect kMusicPressed[4] = {{54, 352, 108, 414}, {144, 392, 180, 432}, {180, 392, 216, 432}, {70, 414, 140, 458}};

// The position in this table is the picture number used throughout: it indexes the seen flags, and
// number / 9 gives its page, so reordering it moves pictures between pages and must agree with the
// page sheets and the save data.
const char* const kPictureNames[CExtras::kPictures] = {
    "evmi021c", "evmi004a", "evmi004b", "evmi002e", "evmi002f", "evmi225a", "evmi201a", "evmi201b", "evmi202a",
    "evmi202b", "evmi203a", "evmi204a", "evmi204b", "evmi204c", "evmi205a", "evmi205b", "evmi206a", "evmi206b",
    "evmi206c", "evmi207a", "evmi207b", "evmi208a", "evmi209a", "evmi209b", "evmi210a", "evmi210b", "evmi211a",
    "evmi211b", "evmi212a", "evmi212b", "evmi213a", "evmi213b", "evmi106a", "evmi106b", "evmi107a", "evmi107b",
    "evmi107c", "evmi214a", "evmi214b", "evmi215a", "evmi215b", "evmi216a", "evmi217a", "evmi217b", "evmi217c",
    "evmi218a", "evmi219a", "evmi219b", "evmi220a", "evmi221a", "evmi221b", "evmi222a", "evmi222b", "evmi222c",
    "evmi223a", "evmi223b", "evmi223c", "evmi224a"};
const char* const kPageSheets[7] = {"sg090", "sg091", "sg092", "sg093", "sg094", "sg095", "sg096"};
// the fourth and fifth buttons play the pieces the other way round
const char* const kTrackNames[CExtras::kTracks] = {"bgm00", "bgm01", "bgm02", "bgm04", "bgm03", "bgm05",
                                                   "bgm06", "bgm07", "bgm08", "bgm09", "bgm10", "bgm11",
                                                   "bgm12", "bgm13", "bgm14", "bgm15"};

constexpr uint32_t kSlideMs = 5000;

uint32_t Now() { return CPlatform::Get().Ticks(); }
bool EffectsOn() { return g_config && g_config->effects == 1; }

void PlaySe(const char* name)
{
    if (g_soundManager)
        g_soundManager->PlaySystemSe(name, 0);
}

// Null when there is no screen or the slot is empty, so callers test the result before they use
// it. The index itself is not checked.
CSprite* Slot(int i) { return g_screen ? g_screen->layers[i] : nullptr; }

void DeleteSlot(int i)
{
    if (g_screen)
        g_screen->layers[i] = DeleteSprite(g_screen->layers[i]);
}

// Slot i becomes a new sprite of `pieces` pieces loaded from `name` at (0, 0).
CSprite* NewSlot(int i, int pieces, const char* name, int visible)
{
    if (!g_screen)
        return nullptr;
    DeleteSlot(i);
    // The slot keeps the sprite; the pointer returned is for setting pieces and goes stale as soon
    // as the slot is replaced or deleted. Pieces set on the previous sprite are lost, so a caller
    // has to set them again.
    CSprite* s = NewSprite(pieces);
    s->Load(name, visible, 0, 0, 0, 0, g_screen->LayerRoom(i));
    g_screen->layers[i] = s;
    return s;
}

// Replaces the picture of slot i (creating the layer when the slot is empty).
void ChangeSlot(int i, const char* name)
{
    if (!g_screen)
        return;
    if (g_screen->layers[i])
        g_screen->ChangeLayer(i, name, 1, 0, 0, 0, -1, -1, -1, -1);
    else
        g_screen->CreateLayer(i, name, 1, 0, 0, 0);
}

// Does nothing when the slot is empty, so the button code can run without testing for a screen or
// a sprite first.
void SetPiece(int slot, int piece, const Rect& src, int x, int y)
{
    if (CSprite* s = Slot(slot))
        s->SetPiece(piece, &src, x, y);
}

void ClearPiece(int slot, int piece)
{
    if (CSprite* s = Slot(slot))
        s->ClearPiece(piece);
}

}  // namespace

CExtras::CExtras() = default;

CExtras::~CExtras()
{
    // The replay's story object belongs to this class, while the layers belong to the screen and
    // are left alone.
    delete sceneScript;
    sceneScript = nullptr;
}

void CExtras::Start()
{
    slideshow = 0;
    nextMode = kModeExtras;
    SetState(kMenu, 1);
    // Without save data each picture counts as unseen, which leaves the gallery with blank places.
    for (int k = 0; k < kPictures; ++k)
        seen[k] = g_saveData ? g_saveData->IsPictureSeen(k) : 0;
    sceneScript = nullptr;
    // Track 11 is "bgm11" in kTrackNames, so the selection and the remembered music agree. Nothing
    // is played here; the name is what _EndScene brings back after a replay.
    track = 11;
    std::snprintf(music, sizeof music, "%s", "bgm11");
}

void CExtras::Finish()
{
    // the layers stay for the next mode to replace
}

int CExtras::State() const { return state; }
// Ask again each time instead of keeping the pointer: a rollback deletes the object and puts a new
// one in sceneScript, and the end of the replay deletes it too.
CScript* CExtras::SceneStory() const { return state == kScenePlaying ? sceneScript : nullptr; }
bool CExtras::SceneAllowsMenu() const { return state == kScenePlaying && sceneScript && sceneScript->MenuAllowed(); }

void CExtras::SetAutoMode(int on, int speed)
{
    if (state == kScenePlaying && sceneScript)
        sceneScript->SetAutoMode(on, speed);
}

// ---- states ----

void CExtras::SetState(int newState, int transitionKind)
{
    // Sets up the new screen but does not clear up the old one: whoever leaves a screen removes
    // the layers the next one does not replace, as _Act does with slots 2 and 3 when it leaves the
    // gallery.
    state = newState;
    // Button numbers mean something else on each screen, so the old ones must not be compared with
    // or redrawn against the new rectangles.
    lastHover = lastActive = -1;
    // The kind is set before any layer changes below, the same order CEnding::Advance keeps.
    if (g_screen)
        g_screen->SetTransitionKind(transitionKind);
    switch (newState) {
    case kMenu:
        ChangeSlot(0, "sg050");
        NewSlot(1, 1, "sg051", 1);
        SetButtonRects(kMenuRects, 4);
        break;
    case kGallery:
        ChangeSlot(0, "sg052");
        // Slot 1 holds the tab of the current page in piece 0, the slideshow mark in piece 1 and
        // the look of the back button in piece 2. Slots 1 and 3 must exist before ShowPage, which
        // fills their pieces.
        NewSlot(1, 3, "sg053", 1);
        NewSlot(3, 5, "sg100", 0);
        ShowPage();
        SetButtonRects(kGalleryRects, kGalleryButtons);
        break;
    case kPictureView:
        // The gallery layers are hidden, not deleted, so that ClosePicture can show them again.
        // The gallery's button rectangles stay set as well; the mouse handlers return before using
        // them while a picture is up.
        for (int i = 0; i < 3; ++i)
            if (g_screen)
                g_screen->ShowLayer(i, 0);
        DeleteSlot(4);
        if (g_screen)
            g_screen->CreateLayer(4, kPictureNames[picture], 1, 0, 0, 0);
        break;
    case kSceneList: {
        if (CSprite* bg = Slot(0))
            bg->Reload("sg056", 1, 0, 0, 0, 0, g_screen->LayerRoom(0));
        else if (g_screen)
            g_screen->CreateLayer(0, "sg056", 1, 0, 0, 0);
        // Pieces 0 to 11 are the titles; piece 12 is shared by the hover and pressed looks of the
        // titles and the back button.
        CSprite* titles = NewSlot(1, 13, "sg057", 1);
        SetButtonRects(kSceneRects, kSceneButtons);
        // Read again on each entry, so a scene unlocked since the last one shows up. A locked
        // scene gets no title, and its flag of 0 also keeps _Look and _Act from reacting to it.
        for (int i = 0; i < kScenes; ++i) {
            scenes[i] = (g_saveData && g_saveData->IsSceneUnlocked(i)) ? 1 : 0;
            if (!titles)
                continue;
            if (scenes[i]) {
                // The sheet has one row of 28 pixels for each scene, with the plain title in the
                // first 232 columns. Scene 3 comes from rows 84 to 112 and goes to (384, 118).
                Rect src{0, 28 * i, 232, 28 * i + 28};
                titles->SetPiece(i, &src, kSceneRects[i].left, kSceneRects[i].top);
            } else {
                titles->ClearPiece(i);
            }
        }
        // Taken on the way back from a replay with effects on; coming from the menu the kind is 0
        // and the list appears without it.
        if (transitionKind && g_screen) {
            // the transition runs from a black picture over everything to the list
            NewSlot(2, 0, "sg000", 1);
            g_screen->ShowLayer(2, 0);
            DeleteSlot(2);
        }
        break;
    }
    case kMusicRoom:
        ChangeSlot(0, "sg066");
        if (CSprite* s = NewSlot(1, 2, "sg067", 1))
            s->SetColorKeyCorner(3);
        // The sprite is new and has no pieces set, so the highlight of the current track is put
        // back. The selection itself outlives a visit to the menu.
        SelectTrack(track);
        SetButtonRects(kMusicRects, kMusicButtons);
        break;
    default:
        break;
    }
    dirty.Add(&kFullFrame);
    RepostMousePosition();
}

void CExtras::ShowPage()
{
    // Tabs lie side by side on the sheet, 46 wide: page 2 takes columns 92 to 138 and is drawn at
    // button 11.
    Rect tab{46 * page, 0, 46 * page + 46, 44};
    SetPiece(1, 0, tab, kGalleryRects[kFirstTab + page].left, kGalleryRects[kFirstTab + page].top);
    // Slot 1 may have just been recreated, so the mark is set again from the flag, which stays on
    // between visits to the gallery.
    if (slideshow)
        SetPiece(1, 1, kSlideshowMark, kGalleryRects[kSlideshowButton].left, kGalleryRects[kSlideshowButton].top);
    else
        ClearPiece(1, 1);
    if (CSprite* frames = Slot(3))
        frames->visible = page == 6 ? 1 : 0;
    // a scene replayed on this visit may have unlocked pictures since Start
    for (int k = 0; k < kPictures; ++k)
        seen[k] = g_saveData ? g_saveData->IsPictureSeen(k) : 0;
    // A place is 1 for a seen picture, 0 for an unseen one and -1 past the end of the table. Page
    // 6 covers numbers 54 to 62, so its places 4 to 8 become -1; the range test comes first so
    // that seen is not read there.
    for (int j = 0; j < 9; ++j) {
        int k = page * 9 + j;
        pagePictures[j] = k;
        pageSlots[j] = k < kPictures ? (seen[k] ? 1 : 0) : -1;
    }
    // Pieces 0 to 8 are the thumbnails and piece 9 is the hover or pressed look, shared by all
    // nine places.
    CSprite* sheet = NewSlot(2, 10, kPageSheets[page], 1);
    int frame = 0;
    for (int j = 0; j < 9; ++j) {
        const Rect& place = kGalleryRects[j];
        if (pageSlots[j] == 1) {
            Rect src{0, kThumbHeight * j, kThumbWidth, kThumbHeight * j + kThumbHeight};
            if (sheet)
                sheet->SetPiece(j, &src, place.left, place.top);
        } else if (pageSlots[j] == 0) {
            if (sheet)
                sheet->ClearPiece(j);
        } else if (frame < 5) {
            // Frames are numbered by empty places met so far, not by place: place 4 of the last
            // page takes frame 0 and place 8 takes frame 4.
            Rect src{0, 110 * frame, 142, 110 * frame + 110};
            SetPiece(3, frame, src, kEmptyFrames[frame].x, kEmptyFrames[frame].y);
            ++frame;
        }
    }
    dirty.Add(&kFullFrame);
}

void CExtras::SelectTrack(int n)
{
    // Stepping past either end wraps round: previous from track 0 gives -1 and so track 15, next
    // from track 15 gives 16 and so track 0.
    if (n < 0)
        n = kTracks - 1;
    if (n >= kTracks)
        n = 0;
    track = n;
    // Moves the highlight only; the music changes when the play button is used. Track 5 takes rows
    // 110 to 132 of the sheet.
    Rect src{0, 22 * n, 210, 22 * n + 22};
    SetPiece(1, 0, src, kMusicRects[n].left, kMusicRects[n].top);
}

void CExtras::ShowNextPicture()
{
    // The search starts after the current picture and wraps, so from 57 it tries 0 next. The last
    // step comes back to the current picture, so with one seen picture, or none, the same one
    // stays.
    for (int step = 1; step <= kPictures; ++step) {
        int k = (picture + step) % kPictures;
        if (seen[k]) {
            picture = k;
            break;
        }
    }
    ChangeSlot(4, kPictureNames[picture]);
    dirty.Add(&kFullFrame);
}

void CExtras::ClosePicture()
{
    DeleteSlot(4);
    // Paging or the slideshow may have moved on to another page, so the page follows the picture:
    // picture 20 returns to page 2.
    page = picture / 9;
    // The state is set directly, not through SetState, because the gallery's layers and button
    // rectangles are still in place and only need showing.
    state = kGallery;
    for (int i = 0; i < 2; ++i)
        if (CSprite* s = Slot(i))
            s->visible = 1;
    // previousPage is the page the picture was opened from, whose sheet is still in slot 2. If it
    // is the right one, showing it is enough; otherwise ShowPage loads the other sheet.
    if (page == previousPage) {
        if (CSprite* s = Slot(2))
            s->visible = 1;
    } else {
        ShowPage();
    }
    // The look drawn by the click that opened the picture would otherwise still be on its
    // thumbnail.
    ClearPiece(2, 9);
    dirty.Add(&kFullFrame);
    RepostMousePosition();
    // Pairs with the message that _Act posts when it opens a picture.
    CPlatform::Get().Window().Post(WM_APP_SHOW_CURSOR);
}

// ---- button looks ----

// Shows the hover or pressed image of a button; false when the button has none.
bool CExtras::_Look(int b, bool pressed)
{
    switch (state) {
    case kMenu:
        if (b < 0 || b >= 4)
            return false;
        // One piece serves all four buttons, so setting it for one takes it off another.
        SetPiece(1, 0, pressed ? kMenuPressed[b] : kMenuHover[b], kMenuRects[b].left, kMenuRects[b].top);
        return true;
    case kGallery:
        if (b >= 0 && b < 9) {
            if (pageSlots[b] != 1) {
                ClearPiece(2, 9);
                return false;
            }
            // The sheet has three columns of 130: plain, hover and pressed. The pressed look of
            // place 2 is taken from (260, 196).
            int left = pressed ? 260 : 130;
            Rect src{left, kThumbHeight * b, left + kThumbWidth, kThumbHeight * b + kThumbHeight};
            SetPiece(2, 9, src, kGalleryRects[b].left, kGalleryRects[b].top);
            return true;
        }
        if (b == kGalleryBack) {
            SetPiece(1, 2, pressed ? kGalleryBackPressed : kGalleryBackHover, kGalleryRects[b].left,
                     kGalleryRects[b].top);
            return true;
        }
        return false;
    case kSceneList:
        if (b >= 0 && b < kScenes) {
            if (!scenes[b])
                return false;
            // The columns here are 232 wide, in the same order: plain, hover, pressed.
            int left = pressed ? 464 : 232;
            Rect src{left, 28 * b, left + 232, 28 * b + 28};
            SetPiece(1, 12, src, kSceneRects[b].left, kSceneRects[b].top);
            return true;
        }
        if (b == kSceneBack) {
            SetPiece(1, 12, pressed ? kSceneBackPressed : kSceneBackHover, kSceneRects[b].left, kSceneRects[b].top);
            return true;
        }
        return false;
    case kMusicRoom:
        if (b >= kPlay && b <= kMusicBack) {
            int i = b - kPlay;
            SetPiece(1, 1, pressed ? kMusicPressed[i] : kMusicHover[i], kMusicRects[b].left, kMusicRects[b].top);
            return true;
        }
        // the track buttons have no image: no other button's image stays up over them
        ClearPiece(1, 1);
        return false;
    default:
        return false;
    }
}

// Buttons whose hover plays the hover sound.
bool CExtras::_HasFeedback(int b) const
{
    switch (state) {
    case kMenu: return b >= 0 && b < 4;
    case kGallery: return (b >= 0 && b < 9 && pageSlots[b] == 1) || b == kGalleryBack;
    case kSceneList: return (b >= 0 && b < kScenes && scenes[b]) || b == kSceneBack;
    // The music room ends up here, so its buttons change their look without a hover sound.
    default: return false;
    }
}

void CExtras::_AddButton(int b)
{
    // Accepts -1, so callers can pass lastHover or lastActive without checking that there was such
    // a button.
    if (b >= 0 && b < rectCount && rects)
        dirty.Add(&rects[b]);
}

// ---- mouse ----

void CExtras::OnMouseMove(int x, int y)
{
    // Once another mode has been chosen the input is ignored, so nothing can act on this screen
    // before the change takes place.
    if (nextMode != kModeExtras)
        return;
    if (state == kScenePlaying) {
        if (sceneScript)
            sceneScript->OnMouseMove(x, y);
        return;
    }
    if (state == kPictureView || state == kLeaving)
        return;
    CButtonMap::OnMouseMove(x, y);
    const int h = hoverIndex, a = activeIndex;
    // In these two states _Look can return without touching a shared piece, for instance over a
    // gallery tab, so the old look is cleared first.
    if (state == kGallery) {
        ClearPiece(1, 2);
        ClearPiece(2, 9);
    } else if (state == kSceneList) {
        ClearPiece(1, 12);
    }
    // A pressed button takes precedence over a hovered one.
    if (a != -1) {
        _Look(a, true);
        _AddButton(a);
        _AddButton(lastActive);
    } else if (h != -1) {
        _Look(h, false);
        _AddButton(h);
        // The shared piece moves from one button to the other, so the place it leaves has to be
        // redrawn as well.
        _AddButton(lastHover);
    } else if (lastHover != -1 || lastActive != -1) {
        if (state == kMenu)
            ClearPiece(1, 0);
        else if (state == kMusicRoom)
            ClearPiece(1, 1);
        _AddButton(lastHover);
        _AddButton(lastActive);
    }
    // Compared with the previous values, so the sound comes once on entering a button and not on
    // each move within it. The values may be updated only after this test.
    if ((h != lastHover && _HasFeedback(h)) || (a != lastActive && _HasFeedback(a)))
        PlaySe("se000");
    lastHover = h;
    lastActive = a;
}

void CExtras::OnLButtonDown(int x, int y)
{
    if (nextMode != kModeExtras)
        return;
    if (state == kScenePlaying) {
        if (sceneScript)
            sceneScript->OnLButtonDown(x, y);
        return;
    }
    if (state == kPictureView || state == kLeaving)
        return;
    CButtonMap::OnLButtonDown(x, y);
    if (activeIndex != -1) {
        _Look(activeIndex, true);
        _AddButton(activeIndex);
        _AddButton(lastActive);
    }
    // Recorded here so that the next mouse move does not take the press for a new button and play
    // the hover sound.
    lastActive = activeIndex;
}

void CExtras::OnLButtonUp(int x, int y)
{
    if (nextMode != kModeExtras)
        return;
    if (state == kScenePlaying) {
        if (sceneScript)
            sceneScript->OnLButtonUp(x, y);
        return;
    }
    if (state == kPictureView) {
        // During a slideshow a click closes the picture; otherwise it goes on to the next seen
        // one.
        if (slideshow)
            ClosePicture();
        else
            ShowNextPicture();
        return;
    }
    if (state == kLeaving)
        return;
    CButtonMap::OnLButtonUp(x, y);
    if (hoverIndex != -1) {
        _Look(hoverIndex, false);
        _AddButton(hoverIndex);
    }
    // These must be stored before _Act: it may change the screen, and SetState's reset to -1 would
    // then be overwritten with button numbers of the old screen.
    lastHover = hoverIndex;
    lastActive = activeIndex;
    if (activeIndex != -1)
        _Act(activeIndex);
}

void CExtras::OnRButtonDown()
{
    if (nextMode != kModeExtras)
        return;
    switch (state) {
    case kScenePlaying:
        if (sceneScript)
            sceneScript->OnRButtonDown();
        break;
    case kPictureView:
        ClosePicture();
        break;
    case kMenu:
    case kGallery:
    case kSceneList:
    case kMusicRoom:
        _Back();
        break;
    default:
        break;
    }
}

// The back button of the screen shown.
void CExtras::_Back()
{
    switch (state) {
    case kMenu: _Act(3); break;
    case kGallery: _Act(kGalleryBack); break;
    case kSceneList: _Act(kSceneBack); break;
    case kMusicRoom: _Act(kMusicBack); break;
    default: break;
    }
}

void CExtras::_Act(int b)
{
    switch (state) {
    case kMenu:
        if (b >= 0 && b <= 2) {
            static const char* const kVoices[3] = {"svo0006", "svo0007", "svo0008"};
            static const int kStates[3] = {kGallery, kSceneList, kMusicRoom};
            PlaySe("se001");
            // The gallery opens on its first page; -1 for the previous page matches no page.
            if (b == 0) {
                page = 0;
                previousPage = -1;
            }
            SetState(kStates[b], 0);
            if (g_soundManager)
                g_soundManager->PlaySystemVoice(kVoices[b]);
        } else if (b == 3) {
            // "bgm11" is left playing into the title screen, and any other piece is stopped. The
            // button sound follows below, after StopAll, so that it is not cut off.
            if (g_soundManager) {
                const char* bgm = g_soundManager->GetBgmName();
                if (bgm && strcasecmp(bgm, "bgm11") != 0)
                    g_soundManager->StopAll();
            }
            DeleteSlot(1);
            nextMode = kModeTitle;
            PlaySe("se002");
            // Update hands nextMode to the caller; until then this state has no buttons.
            state = kLeaving;
        }
        break;
    case kGallery:
        if (b >= 0 && b < 9) {
            if (pageSlots[b] != 1) {
                if (g_soundManager)
                    g_soundManager->StopSe(nullptr);
                break;
            }
            PlaySe("se001");
            // ClosePicture compares against this to tell whether the sheet in slot 2 still fits.
            previousPage = page;
            picture = pagePictures[b];
            SetState(kPictureView, 0);
            // Timed from after the picture is loaded, so loading does not shorten its five
            // seconds.
            if (slideshow)
                nextSlide = Now() + kSlideMs;
            CPlatform::Get().Window().Post(WM_APP_HIDE_CURSOR);
        } else if (b >= kFirstTab && b < kSlideshowButton) {
            PlaySe("se001");
            previousPage = page;
            page = b - kFirstTab;
            if (page != previousPage)
                ShowPage();
        } else if (b == kSlideshowButton) {
            PlaySe("se001");
            // The switch starts nothing by itself: it decides whether the next picture opened
            // advances on a timer.
            slideshow = slideshow ? 0 : 1;
            if (slideshow)
                SetPiece(1, 1, kSlideshowMark, kGalleryRects[b].left, kGalleryRects[b].top);
            else
                ClearPiece(1, 1);
            _AddButton(b);
        } else if (b == kGalleryBack) {
            PlaySe("se002");
            // The menu replaces slots 0 and 1 only, so the page sheet and the frames have to go
            // here.
            DeleteSlot(2);
            DeleteSlot(3);
            CButtonMap::Reset();
            SetState(kMenu, 0);
        }
        break;
    case kSceneList:
        if (b >= 0 && b < kScenes) {
            if (scenes[b])
                _StartScene(b);
        } else if (b == kSceneBack) {
            state = kMenu;
            PlaySe("se002");
            SetState(kMenu, 0);
            if (g_soundManager)
                g_soundManager->StopSystemVoice();
        }
        break;
    case kMusicRoom:
        if (b >= 0 && b < kTracks) {
            SelectTrack(b);
        } else if (b == kPrevious || b == kNext) {
            SelectTrack(b == kPrevious ? track - 1 : track + 1);
        } else if (b == kPlay) {
            if (g_soundManager) {
                g_soundManager->StopAll();
                g_soundManager->PlayBgm(kTrackNames[track], 1);
            }
            // Remembers what was played, not what is selected, so that _EndScene resumes the piece
            // the player chose to hear.
            std::snprintf(music, sizeof music, "%s", kTrackNames[track]);
        } else if (b == kMusicBack) {
            PlaySe("se002");
            CButtonMap::Reset();
            state = kMenu;
            SetState(kMenu, 0);
        }
        dirty.Add(&kFullFrame);
        break;
    default:
        break;
    }
}

// ---- scene replay ----

void CExtras::_StartScene(int scene)
{
    // From here on mouse input, updates and drawing go to the story object.
    state = kScenePlaying;
    // Set before the story object is created and its script opened.
    g_sceneReplayValue = scene;
    PlaySe("se001");
    sceneScript = new CScript();
    sceneScript->OpenScript(g_config ? g_config->DataFile("scene.sct") : "scene.sct");
    // the list's titles become part of the background the replay's first transition leaves
    CSprite* bg = Slot(0);
    // This has to come before slot 1 is deleted and slot 0 changes below, as it needs both
    // sprites.
    if (CSprite* titles = Slot(1); titles && bg && bg->GetSurface())
        titles->Draw(bg->GetSurface());
    DeleteSlot(1);
    if (g_screen)
        g_screen->SetTransitionKind(1);
    ChangeSlot(0, "sg001");
    if (g_soundManager) {
        if (EffectsOn())
            g_soundManager->FadeOutBgm(7);
        else
            g_soundManager->StopBgm();
    }
}

void CExtras::_EndScene()
{
    // Called from Update once the story's own Update has returned, so the object is not deleted
    // while it is running.
    MarkFrameDirty(&kFullFrame);
    delete sceneScript;
    sceneScript = nullptr;
    SetState(kSceneList, EffectsOn() ? 1 : 0);
    // The replay faded out or stopped the music, so the remembered piece starts again, blended in
    // when effects are on.
    if (music[0] && g_soundManager) {
        if (EffectsOn())
            g_soundManager->CrossFadeBgm(music, 7, 1);
        else
            g_soundManager->PlayBgm(music, 1);
    }
    CButtonMap::Reset();
}

int CExtras::Update()
{
    if (state == kScenePlaying && sceneScript) {
        // The starting value stands for "still running". The end is tested on both sides of the
        // update because input may have ended the story since the last frame. A request for any
        // other mode also just ends the replay and leads back to the scene list.
        int result = kModeStory;
        if (!sceneScript->Ended())
            result = sceneScript->Update();
        if (sceneScript->Ended() || result != kModeStory)
            _EndScene();
    } else if (state == kPictureView && slideshow && int32_t(Now() - nextSlide) >= 0) {
        // The signed difference keeps the test right when the tick counter wraps: with nextSlide
        // at 4294967290 and the clock at 4 the difference is 10, so the picture is due, though a
        // plain comparison would say it is not.
        nextSlide = Now() + kSlideMs;
        ShowNextPicture();
    }
    // Comes after the step above, so the wake-up is set for the new deadline and not the one just
    // passed.
    if (state == kPictureView && slideshow)
        CPlatform::Get().WakeBy(nextSlide);   // an idle frame loop wakes for the next picture
    return nextMode;
}

// ---- screen protocol ----

void CExtras::FlushDirty()
{
    // During a replay the story reports its own changed areas; _EndScene marks the whole frame
    // when the list returns.
    if (state == kScenePlaying && sceneScript)
        return sceneScript->FlushDirty();
    Rect r;
    if (dirty.Get(&r))
        MarkFrameDirty(&r);
    dirty.Add(nullptr);
}

HRESULT_T CExtras::Draw(CPixelSurface* target)
{
    // Outside a replay there is nothing to draw here, since the screens are made of compositor
    // layers.
    if (state == kScenePlaying && sceneScript)
        return sceneScript->Draw(target);
    return TB_OK;
}

void CExtras::CreateSurfaces()
{
    // This call and the two below are passed on during a replay and do nothing otherwise.
    if (state == kScenePlaying && sceneScript)
        sceneScript->CreateSurfaces();
}

void CExtras::ReleaseSurfaces()
{
    if (state == kScenePlaying && sceneScript)
        sceneScript->ReleaseSurfaces();
}

void CExtras::RestoreSurfaces()
{
    if (state == kScenePlaying && sceneScript)
        sceneScript->RestoreSurfaces();
}
