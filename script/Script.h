// CScript: the story's virtual machine. It loads a compiled ".sct" file, runs its bytecode a
// frame at a time, executes one command per frame and drives the message window, the status
// panel, the compositor and the sound manager with them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "graphics/ScreenProtocol.h"
#include "script/FrameList.h"

class CMessageWindow;
class CStatusPanel;
class CScriptEnding;
struct ThreadedBlock;
namespace vm {
enum class Ending : uint8_t;
}

// One declared sound (SoundEntry): commands that play declared sounds act only on these names.
struct ScriptSoundEntry {
    char name[21];
};

// One declared image (ImageEntry).
struct ScriptImageEntry {
    char fileName[18];   // with extension
    char id[22];         // what image commands name it by
    uint8_t transparent; // 1: black colour key
    int16_t slot;
    int16_t x, y;
    // The file name up to its first '.': what the image loader is given.
    std::string ImageName() const;
};

// One block (BlockEntry) and, while loaded, its live code.
struct ScriptBlock {
    char name[18];
    uint8_t keepLoaded;
    uint32_t offset, size, varOffset, varSize;
    std::unique_ptr<uint8_t[]> code;   // null while not loaded
    // The code translated for the threaded form (ThreadedCode.h), made on the first run and
    // checked against the code's bytes before each use.
    std::shared_ptr<ThreadedBlock> threaded;
    void FreeCode()
    {
        code.reset();
        threaded.reset();
    }
};

// A block's read marks as lent by the save data: `marks` holds `count` packed 5-byte records
// (int32 position, little-endian, then the read byte), sorted by position.
struct ReadMarkBlockRef {
    const char* name;
    uint8_t* marks;
    int32_t count;
};

// The application's ending roll, run inside the story by command 5/4. The screens layer
// registers a factory; without one the command has nothing to run and ends at once.
class CScriptEnding {
public:
    virtual ~CScriptEnding() = default;
    virtual bool Update() = 0;   // true while the roll runs
    virtual void OnLButtonDown() = 0;
    virtual void OnLButtonUp() = 0;
    virtual void OnKeyDown(uint32_t key) = 0;
    virtual void OnKeyUp(uint32_t key) = 0;
};
using ScriptEndingFactory = std::unique_ptr<CScriptEnding> (*)();
void SetScriptEndingFactory(ScriptEndingFactory factory);

// Script-visible process-wide values that outlive one CScript.
extern int32_t g_sceneReplayValue;   // what 204/0 returns; set by the extras' scene replay
// Forgets the shuffled deck of 3/1, which otherwise outlives every CScript (a fresh process's
// state, for runs that must start alike).
void ResetScriptDeck();

class CScript : public CScreenObject {
public:
    enum Substate : int32_t { kMessage = 0, kChoice = 1, kEnding = 2, kRun = 3, kRestore = 4, kLoadFailed = 5 };
    enum WaitKind : int32_t { kNoWait = 0, kTimedWait = 1, kTimerWait = 2, kClickableWait = 3 };
    static constexpr int kStateRecordSize = 556;

    CScript();
    ~CScript() override;
    CScript(const CScript&) = delete;
    CScript& operator=(const CScript&) = delete;

    // --- loader
    bool OpenScript(const char* path);
    int32_t LoadBlock(ScriptBlock& entry, std::FILE* openFile);
    // The read-marks table lent by the save data (null/0: none); OpenScript borrows the save
    // data's table itself when one exists, tests may lend one directly.
    void BorrowReadMarks(const ReadMarkBlockRef* blocks, int count);

    // --- screen protocol
    int Update() override;
    void OnMouseMove(int x, int y) override;
    void OnLButtonDown(int x, int y) override;
    void OnLButtonUp(int x, int y) override;
    void OnRButtonDown() override;
    void OnWheelUp() override;
    void OnWheelDown() override;
    void OnKeyDown(int key) override;
    void OnKeyUp(int key) override;
    void FlushDirty() override;
    HRESULT_T Draw(CPixelSurface* target) override;
    void CreateSurfaces() override;
    void ReleaseSurfaces() override;
    void RestoreSurfaces() override;

    // --- machine
    bool RunInstructions();
    void ExecuteCommand();
    // False when the block cannot be run: nothing changes and the call is skipped.
    bool CallBlock(const char* name);
    void SelectReadMarks(const char* name);
    void MarkRead();
    int IsRead();
    void FinishPage();
    void TakeSnapshot();
    // Counts the snapshots taken: a new value is a new page to roll back to.
    uint32_t PageSerial() const { return pageSerial_; }
    // Tells story objects apart even when one takes the memory of another.
    uint64_t Instance() const { return instance_; }
    // A loaded save's records stand for the snapshot of the page it resumes on.
    void SetSnapshotTaken() { snapshotTaken_ = true; }
    void SetAutoMode(int on, int speed);
    void ScriptError();
    bool CanSave() const;
    // The status panel's gauge follows the BalanceSwitch setting.
    void SetGaugeEnabled(bool on);

    // --- state, for the application, the save data and tests
    int32_t Register(int i) const { return (i >= 0 && i < 16) ? regs_[i] : 0; }
    void SetRegister(int i, int32_t v) { if (i >= 0 && i < 16) regs_[i] = v; }
    int32_t* Registers() { return regs_; }
    uint32_t Pc() const { return pc_; }
    void SetPc(uint32_t pc) { pc_ = pc; }
    int32_t CurrentBlock() const { return currentBlock_; }
    int32_t Substate() const { return substate_; }
    void SetSubstate(int32_t s) { substate_ = s; }
    int32_t Result() const { return result_; }
    bool Ended() const { return ended_ != 0; }
    bool Halted() const { return halted_; }
    int32_t WaitKindNow() const { return waitKind_; }
    bool MenuAllowed() const { return menuAllowed_ != 0; }
    bool WindowShown() const { return windowShown_ != 0; }
    bool WindowVisible() const { return windowVisible_ != 0; }
    bool PanelShown() const { return panelShown_ != 0; }
    bool PanelVisible() const { return panelVisible_ != 0; }
    bool AutoMode() const { return autoMode_ != 0; }
    int32_t AutoSpeed() const { return autoSpeed_; }
    int32_t PageMode() const { return pageMode_; }
    int32_t TextResult() const { return textResult_; }
    bool BacklogOpen() const { return backlogOpen_ != 0; }
    uint32_t Timer(int i) const { return (i >= 0 && i < 10) ? timers_[i] : 0; }
    int32_t LastMatchedMark() const { return lastMark_; }
    int32_t ResumePos() const { return resumePos_; }
    void SetResumePos(int32_t p) { resumePos_ = p; }
    const char* ResumeBlock() const { return resumeBlock_; }
    // A loaded save resumes in this block (the last of its frames).
    void SetResumeBlock(const char* name);
    CMessageWindow* MessageWindow() const { return window_; }
    CStatusPanel* StatusPanel() const { return panel_; }

    const uint8_t* Header() const { return header_; }
    uint32_t GlobalSize() const { return globalSize_; }
    uint8_t* GlobalArea() const { return global_.get(); }
    uint8_t* GlobalSnapshot() const { return globalSnap_.get(); }
    uint32_t SavedOffset() const;
    uint32_t SavedSize() const;
    uint8_t* BlockSnapshot() const { return blockSnap_.get(); }
    uint32_t BlockSnapshotSize() const { return blockSnapSize_; }
    uint8_t* Code() const { return code_; }
    uint32_t CodeSize() const { return codeSize_; }
    uint8_t* LiveState() { return liveState_; }
    uint8_t* SnapshotState() { return snapState_; }
    CFrameList& Frames() { return frames_; }
    const std::vector<std::unique_ptr<ScriptBlock>>& Blocks() const { return blocks_; }
    const std::vector<std::unique_ptr<ScriptImageEntry>>& Images() const { return images_; }
    const std::vector<std::unique_ptr<ScriptSoundEntry>>& Sounds() const { return sounds_; }
    ScriptBlock* FindBlock(const char* name, int32_t* index = nullptr) const;
    const ScriptImageEntry* FindImage(const char* id) const;
    bool IsSoundDeclared(const char* name) const;

    // Address resolution: a pointer to `bytes` bytes at `address` (bit 31: the global area,
    // else the current block's code), or null when they do not lie inside the area.
    uint8_t* Resolve(uint32_t address, uint32_t bytes) const;

    // How much the machine may run without reaching a command. A frame's run stops after
    // kBytesPerFrame bytes of instructions (charged at each jump) or kSliceMs of the work
    // clock, whichever comes first, and goes on in the next frame; a story that runs
    // kRunawayBytes or kRunawayMs without a command is reported and stopped.
    static constexpr uint64_t kBytesPerFrame = uint64_t(1) << 26;
    static constexpr uint64_t kBytesPerClockCheck = uint64_t(1) << 20;
    // How often the work clock is read instead (the fuzz targets read it sooner, so that a
    // story computing without a command is stopped after a fraction of the bytes).
    static void SetClockCheckBytes(uint64_t bytes) { s_clockCheckBytes = bytes ? bytes : kBytesPerClockCheck; }
    static constexpr uint32_t kSliceMs = 20;
    static constexpr uint64_t kRunawayBytes = uint64_t(1) << 30;
    static constexpr uint32_t kRunawayMs = 3000;

    // Which form runs the instructions: the plain interpreter, which decodes each
    // instruction as it goes and defines what they do, or (the default) each block translated
    // once into pre-decoded threaded code. Both give the same results frame by frame.
    static void SetThreadedCode(bool on) { s_threadedCode = on; }
    static bool ThreadedCode() { return s_threadedCode; }

private:
    void _Return();
    void _Fault(const char* text, uint32_t value);
    void _TraceCommand() const;
    // A frame's run so far: where the bytes since the last jump began, what is left of the
    // frame's instruction budget, when the work clock is next read, when the run began.
    struct RunBudget {
        uint32_t runStart;
        uint64_t budgetLeft;
        uint64_t nextCheck;
        uint32_t sliceStart;
    };
    bool _RunPlain(const RunBudget& budget);
    bool _RunThreaded(RunBudget budget);
    // One arithmetic instruction at pc, as the plain interpreter runs it, for the translated
    // form's operand forms it does not specialise. 0: done, 1: a fault was reported,
    // 2: done, and the store reached bytes the translation was made from.
    int _StepGeneric(uint32_t pc, const uint8_t* covered);
    static bool s_threadedCode;
    static uint64_t s_clockCheckBytes;
    static uint32_t _WorkClock();
    void _CommandReached();
    void _EndSlice(uint64_t bytes, uint32_t sliceStart);
    // The work clock read when a jump's charge says it is due: whether the frame's run may go
    // on, and when the clock is read next.
    bool _SliceLeft(uint64_t budgetLeft, uint64_t& nextCheck, uint32_t sliceStart);
    // Where a run of either form stops: the machine's position kept, and the command, return,
    // end of the frame or fault dealt with. True at a command.
    bool _Leave(vm::Ending ending, uint32_t pc, uint32_t faultValue, uint64_t budgetLeft, uint32_t sliceStart);
    void _ReleaseBlockSnapshot(uint32_t size);
    bool _BlockOnStack(const char* name, const CallFrame* except);
    void _BorrowSaveDataMarks();
    void _RecordResumeBlock();
    void _StartEnding();
    void _ReplayVoice();

    // commands (one file per category)
    void _CmdControl(int32_t sub);
    void _CmdString(int32_t sub);
    void _CmdText(int32_t sub);
    void _CmdRandom(int32_t sub);
    void _CmdWait(int32_t sub);
    void _CmdImage(int32_t sub);
    void _CmdSound(int32_t sub);
    void _CmdPanel(int32_t sub);
    void _CmdSystem(int32_t sub);
    void _CmdShake(int32_t sub);
    void _CmdExtras(int32_t sub);
    void _CreatLayer();
    void _DrawLayer();
    void _SetDrawPoint();
    void _SetDrawRect();
    void _DeleteLayer();
    void _NewPage();
    void _EndOfStory();
    bool _CheckSlotRange(int32_t slot, const char* command);
    bool _CheckSlotUsed(int32_t slot, const char* command);
    bool _CheckSlotFree(int32_t slot, const char* command);
    // The picture a command would load into `slot` (in place of what it holds when
    // `replacing`) within the layers' budget; else the story's error, as CreatLayer gives.
    bool _CheckPictureFits(int32_t slot, const char* name, bool replacing, int32_t sub);

    // arguments: each reports a bad address itself (error report + ScriptError) and fails
    bool _ArgInt(int reg, int32_t& out);
    // A readable string: its bytes up to the NUL within the area.
    bool _ArgStr(int reg, const char*& out);
    // A writable string buffer and the bytes it may hold, NUL included.
    bool _ArgBuf(int reg, char*& out, uint32_t& capacity);
    void _BadArgument(uint32_t address);

    // input helpers
    bool _Skipping() const;
    void _StopSkipping();
    void _AutoOff();
    bool _UserHidWindow() const { return windowShown_ == 1 && windowVisible_ == 0; }
    void _TakeChosenValue();
    void _CloseBacklog();
    void _ApplyRestoredState();
    void _PlayCharacterVoice(int32_t character, int32_t number);
    void _MarkAllDirty();
    void _DestroyScriptLayers();

    // --- the objects the script drives (ScriptHost.cpp); each call does what the Part of
    // that object says for a missing object when it does not exist
    void _HostCreate();
    void _HostDestroy();
    void _HostFrameDirty(int l, int t, int r, int b);
    void _HostFrameDirtyAll() { _HostFrameDirty(0, 0, 640, 480); }
    void _HostFlushOwned();
    // message window
    void _WinTickIcon();
    int _WinTickText();
    void _WinAdvanceText();
    void _WinShowText(const char* text);
    void _WinNewPage();
    void _WinShowName(const char* name);
    void _WinClearName();
    void _WinSetVisible(bool on);
    void _WinSelectFont(int index);
    int _WinFontIndex() const;
    void _WinSetColour(int slot, int r, int g, int b);   // 0 text, 1 name, 2 shadow
    void _WinSetVoiceName(const char* name);
    const char* _WinVoiceName() const;
    void _WinSetAutoText(int on, int speed);
    void _WinAddChoice(const char* text, int32_t value);
    void _WinShowChoices();
    void _WinSetChoicesVisible(bool on);
    bool _WinChoicesVisible() const;
    void _WinChoiceHover(int x, int y);
    void _WinChoicePress(int x, int y);
    void _WinChoiceRelease(int x, int y);
    void _WinChoiceKeyDown(int key);
    void _WinChoiceKeyUp(int key);
    int32_t _WinChosenValue() const;
    int _WinBacklogBack();
    int _WinBacklogForward();
    void _WinBacklogRestore();
    bool _WinBacklogHasEntry() const;
    void _WinNameAndVoice(char* name, char* voice, size_t width) const;
    void _WinColours(uint8_t* text, uint8_t* name) const;
    // status panel
    void _PanelSetVisible(bool on);
    void _PanelSelectDay(int day);
    void _PanelSelectGauge(int frame);
    // compositor
    bool _ScrSlotUsed(int slot) const;
    std::string _ScrSlotImageName(int slot) const;
    void _ScrDestroySlot(int slot);
    int32_t _ScrTransitionKind() const;
    void _ScrSnapshotSlots(uint8_t* state) const;
    void _ScrSetTransitionKind(int32_t k);
    void _ScrCreateLayer(int slot, const char* name, bool visible, int x, int y, bool key);
    void _ScrChangeLayer(int slot, const char* name, int x, int y, bool key, bool keepPosition);
    void _ScrShowLayer(int slot, bool visible);
    void _ScrFade(int type);
    void _ScrFreeze();
    void _ScrUnfreeze(int32_t k);
    void _ScrMoveChar(int32_t slot, int32_t dest, int32_t x, int32_t time);
    void _ScrSetNextParams(int32_t p0, int32_t p1, int32_t p2, int32_t p3);
    void _ScrReloadBackground(const char* name, int tone);
    void _ScrSetBackgroundTone(int tone);
    void _ScrFilterRedraw(int32_t mask, int32_t k);
    void _ScrDeleteFilterLayer();
    void _ScrShake(int32_t duration, int32_t period, int32_t pattern);
    void _ScrCreateBlankLayer(int slot, int32_t w, int32_t h);
    void _ScrDrawLayer(int src, int32_t x, int32_t y, int dst, int32_t l, int32_t t, int32_t r, int32_t b);
    void _ScrSetLayerPosition(int slot, int32_t x, int32_t y);
    void _ScrSetPiece(int slot, int32_t x, int32_t y, int32_t l, int32_t t, int32_t r, int32_t b);
    // sound manager
    void _SndPlayBgm(const char* name, bool loop);
    void _SndStopBgm();
    bool _SndBgmPlaying() const;
    void _SndFadeInBgm(const char* name, int32_t tenths, bool loop);
    void _SndFadeOutBgm(int32_t tenths);
    void _SndCrossFadeBgm(const char* name, int32_t tenths, bool loop);
    void _SndPlaySe(const char* name, bool loop = false);
    void _SndStopSe(const char* name);
    void _SndFadeInSe(const char* name, int32_t tenths, bool loop);
    void _SndFadeOutSe(const char* name, int32_t tenths);
    void _SndPlayVoice(const char* name);
    void _SndStopVoice();
    void _SndPlaySystemVoice(const char* name);
    void _SndSetEnabled(int group, bool on);   // 0 music, 1 effects, 2 voices
    void _SndSnapshotNames(char* music, char* se1, char* se2, size_t width) const;
    // save data
    void _SaveSetFlagBit(int bit);
    uint32_t _SaveFlagWord() const;
    void _SaveUnlockScene(int scene);
    void _SaveSeePicture(int cg);
    const char* _SaveHeroName(bool family) const;

    // loaded file
    uint8_t header_[32] = {};
    std::vector<std::unique_ptr<ScriptSoundEntry>> sounds_;
    std::vector<std::unique_ptr<ScriptImageEntry>> images_;
    std::vector<std::unique_ptr<ScriptBlock>> blocks_;
    uint32_t globalSize_ = 0;
    std::unique_ptr<uint8_t[]> global_;
    std::unique_ptr<uint8_t[]> globalSnap_;
    std::unique_ptr<uint8_t[]> blockSnap_;
    uint32_t blockSnapSize_ = 0;

    // machine
    int32_t regs_[16] = {};
    uint32_t pc_ = 0;
    uint8_t* code_ = nullptr;
    uint32_t codeSize_ = 0;
    int32_t currentBlock_ = 0;
    CFrameList frames_;
    bool halted_ = false;   // a machine fault was reported; nothing runs any more
    uint64_t workBytes_ = 0;   // run since the last command reached
    uint32_t workMs_ = 0;
    struct {
        uint8_t category;
        int32_t sub;
    } command_ = {};        // the command being executed, for reports
    bool keepPc_ = false;   // the command moved pc itself

    // story state
    int32_t substate_ = kRun;
    int32_t result_ = 5;
    uint8_t ended_ = 0;
    uint8_t windowShown_ = 0, windowVisible_ = 0;
    uint8_t panelShown_ = 0, panelVisible_ = 0;
    int32_t waitKind_ = kNoWait;
    uint32_t waitUntil_ = 0;
    uint32_t timers_[10] = {};
    int32_t textResult_ = 0;
    uint8_t menuAllowed_ = 1;
    int32_t pageMode_ = 0;
    int32_t resumePos_ = 0;
    char resumeBlock_[20] = {};
    uint8_t backlogOpen_ = 0, backlogOpenedWindow_ = 0;
    uint8_t backlogWindowShown_ = 0, backlogWindowVisible_ = 0;   // the window before the view opened at a choice
    uint8_t finishPage_ = 0;
    int32_t autoMode_ = 0, autoSpeed_ = 0;
    int32_t pageFontIndex_ = 2;

    // read marks
    std::vector<ReadMarkBlockRef> markRefs_;   // the save data's table, as lent
    const ReadMarkBlockRef* markTable_ = nullptr;
    int markTableCount_ = 0;
    uint8_t* marks_ = nullptr;
    int32_t markCount_ = 0;
    int32_t lastMark_ = -1;
    int32_t lastMarkPos_ = -1;

    // snapshot (the saved-state records: live values and the page snapshot)
    uint8_t liveState_[kStateRecordSize] = {};
    uint8_t snapState_[kStateRecordSize] = {};
    uint32_t pageSerial_ = 0;
    bool snapshotTaken_ = false;
    uint64_t instance_ = 0;

    // owned objects
    CMessageWindow* window_ = nullptr;   // owned
    CStatusPanel* panel_ = nullptr;      // owned
    std::unique_ptr<CScriptEnding> ending_;
    int dirtyLeft_ = 0, dirtyTop_ = 0, dirtyRight_ = 0, dirtyBottom_ = 0;
    bool dirtyValid_ = false;
};

// String conversions of the commands 1/5 and 1/7 (Shift-JIS full-width digits).
int32_t ScriptTextToInt(const char* text, size_t length);
std::string ScriptIntToWide(int32_t value);
// The two-letter voice prefix of character 0..6 (command 20/14), null for others.
const char* ScriptVoicePrefix(int character);

// The path of the open script, from which blocks are reloaded (one process-wide buffer).
const char* ScriptPath();
