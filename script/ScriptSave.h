// Saving the story into a slot and loading it back: the state record (the page snapshot, the
// live values and the time) and the script record (call frames, saved globals, block
// variables), staged through the save data.
#pragma once

#include <cstdint>
#include <vector>

class CScript;

// Saves into slot s (0..30). False when nothing was written (the old file stays); *refused
// then says whether the story itself could not be saved here (the file was not tried).
bool SaveScriptSlot(CScript& script, int s, bool* refused = nullptr);
// Loads slot s into a freshly opened script. On failure the script is left in its
// load-failed state and "ロードに失敗しました" is reported.
bool LoadScriptSlot(CScript& script, int s);

// The two records a save of the page on show would store, kept in memory (rollback). False
// when the story cannot be saved here.
bool BuildScriptRecords(CScript& script, std::vector<uint8_t>& stateRec, std::vector<uint8_t>& scriptRec);
// Restores records made by BuildScriptRecords into a freshly opened script, as a load does.
// False when they do not fit it; the caller reports.
bool RestoreScriptRecords(CScript& script, const std::vector<uint8_t>& stateRec, const std::vector<uint8_t>& scriptRec);
// The load failure: the script's load-failed state and "ロードに失敗しました".
void ReportScriptLoadFailed(CScript& script);
