/*
 * Turns scripts built in memory into running ones and collects the errors they raise. A builder
 * callback fills a block, OpenBuilt writes the file to the temp directory and loads it, and Frames
 * steps it. ReportError stands in for the application's reporter and appends to the list behind
 * Reports(), which tests clear themselves.
 */
#include "tests/script/ScriptTestSupport.h"

#include "platform/Encoding.h"
#include "tests/script/MachineChoice.h"



std::vector<RecordedReport>& Reports()
{
    static std::vector<RecordedReport> r;
    return r;
}

// The program's error reporter is the application's; these tests record what reaches it.
void ReportError(const char* text1, const char* text2, const char* text3)
{
    // these suites run without a graphic archive: the window's pictures cannot load
    if (text1 && SjisToUtf8(text1).rfind("グラフィックの読み込みに失敗", 0) == 0) {
        return;
    }
    // Stored as UTF-8 so tests can compare with plain literals; a null text becomes an empty one.
    Reports().push_back({SjisToUtf8(text1 ? text1 : ""), SjisToUtf8(text2 ? text2 : ""),
                         SjisToUtf8(text3 ? text3 : "")});
}

std::unique_ptr<CScript> OpenBuilt(const CTempDir& dir, const CScriptFile& file, const char* name)
{
    std::string path = dir.File(name);
    WriteFileBytes(path, file.Bytes());
    auto s = std::make_unique<CScript>();
    if (!s->OpenScript(path.c_str())) {
        return nullptr;
    }
    return s;
}

void Frames(CScript& s, int n)
{
    for (int i = 0; i < n; ++i) {
        s.Update();
    }
}

CScriptFile OneBlock(const std::function<void(CScriptFile&, CBlockBuilder&)>& body)
{
    CScriptFile f;
    f.blocks.emplace_back("main");
    body(f, f.blocks.back());
    f.blocks.back().Ret();
    return f;
}

CScriptFile OneBlock(const std::function<void(CBlockBuilder&)>& body)
{
    return OneBlock([&](CScriptFile&, CBlockBuilder& b) { body(b); });
}

// A bounds check that passes, index 0 of size 1, so it adds no report.
void Marker(CBlockBuilder& b)
{
    b.RegConst(sct::kOpMov, 1, 1);
    b.RegConst(sct::kOpMov, 2, 0);
    b.Cmd(sct::kCatControl, sct::kCmdCheckIndex);
}

void CallsThenMarker(CBlockBuilder& b, const char* callee, int times, const std::function<void(CBlockBuilder&)>& after)
{
    const uint32_t name = b.Str(callee);
    b.Code();
    for (int i = 0; i < times; ++i) {
        // Loaded anew for each call, since the called block or `after` may change the registers.
        b.Args({name});
        b.Cmd(sct::kCatControl, sct::kCmdCallBlock);
        if (after) {
            after(b);
        }
    }
    Marker(b);
    b.Ret();
}
