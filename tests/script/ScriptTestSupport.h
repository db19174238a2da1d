// Shared pieces of the script tests: the recorded error reports and a script on disk.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "script/Script.h"
#include "tests/script/ScriptBuilder.h"
#include "tests/support/TestSupport.h"

struct RecordedReport {
    std::string text1, text2, text3;   // as UTF-8
};
std::vector<RecordedReport>& Reports();

// Writes `file` into the temporary directory and opens it in a new CScript.
std::unique_ptr<CScript> OpenBuilt(const CTempDir& dir, const CScriptFile& file, const char* name = "main.sct");
// Runs Update until the script leaves substate Run with nothing to do, at most n frames.
void Frames(CScript& s, int n);

// A one-block script whose code `body` writes; the block ends with a return. The second form
// also hands the body the file (for its string table).
CScriptFile OneBlock(const std::function<void(CBlockBuilder&)>& body);
CScriptFile OneBlock(const std::function<void(CScriptFile&, CBlockBuilder&)>& body);
// A harmless command (a passing bounds check) that stops the machine for the frame.
void Marker(CBlockBuilder& b);
// The code of a block that calls `callee` `times` times (`after` written after each call),
// then reaches the marker and returns.
void CallsThenMarker(CBlockBuilder& b, const char* callee, int times,
                     const std::function<void(CBlockBuilder&)>& after = nullptr);
