// The disassembler on damaged scripts: each fault is named, nothing is read out of bounds
// (the sanitizer build runs these), and the kit commands around compiler and disassembler.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "kit/story/ScriptWriter.h"
#include "kit/story/StoryCompiler.h"
#include "script/ScriptFormat.h"
#include "tests/support/TestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Compiles the intact script that the damage tests start from. Its source is tied to the cases
// below: they expect the first block to open with the mov and Text of "hello" and to have the
// while's jz at a fixed place, so an edit here can shift the bytes they overwrite.
Bytes Sample()
{
    StoryCompileResult r = CompileStory("s.story",
                                        "var g\nblock main\n > hello\n while g < 2\n  g += 1\n end\n call other\nend\n"
                                        "block other\n Wait 3\nend\n");
    EXPECT_TRUE(r.ok);
    return r.script;
}

// Finds the first block record by walking over the two chunks before it. Each has an 8-byte head,
// type then record count, so a type 0 chunk with one record takes 8 + 37 = 45 bytes; the last 8
// added skip the block chunk's own head. Nothing is bounds-checked, so call it while the chunk
// heads are still intact.
size_t BlockTable(const Bytes& b)
{
    size_t pos = sct::kHeaderSize;
    for (int i = 0; i < 2; ++i) {
        uint32_t type = sct::ReadU32(&b[pos]);
        pos += 8 + sct::ReadU32(&b[pos + 4]) * (type == 0 ? 37 : 48);
    }
    return pos + 8;
}

struct FaultCase {
    const char* name;
    std::function<void(Bytes&)> damage;
    const char* fault;   // a part of the first fault's text
};

TEST(StoryDisasm, ReportsStructuralFaults)
{
    // Offsets in the damage functions are file positions or lie within the first block record,
    // where the four bytes at +19 give the file position of the block's code. A case that cuts
    // into the block table stops 20 bytes into that record, so not one whole record is left. The
    // block offset 0xFFFFFFF0 is so high that adding a size of 0x10 or more in 32 bits would wrap
    // to a small number and seem to fit.
    const FaultCase cases[] = {
        {"short header", [](Bytes& b) { b.resize(20); }, "shorter than the 32-byte header"},
        {"magic", [](Bytes& b) { b[0] = 'X'; }, "bad magic"},
        {"version", [](Bytes& b) { b[8] = 2; }, "version) is 2"},
        {"chunk type 2", [](Bytes& b) { sct::WriteU32(&b[32], 2); }, "has type 2"},
        {"repeated chunk", [](Bytes& b) { sct::WriteU32(&b[32], 1); }, "second chunk of type 1"},
        {"truncated records", [](Bytes& b) { b.resize(BlockTable(b) + 20); }, "only 0 fit"},
        {"global area past the end", [](Bytes& b) { sct::WriteU32(&b[10], 0x10000); }, "global area of 65536 bytes"},
        {"block past the end", [](Bytes& b) { sct::WriteU32(&b[BlockTable(b) + 19], 0xFFFFFFF0u); }, "runs past the end of the file"},
        {"variables outside the block", [](Bytes& b) { sct::WriteU32(&b[BlockTable(b) + 31], 0x7FFFFFFF); }, "variable region"},
        {"unknown opcode",
         [](Bytes& b) { b[sct::ReadU32(&b[BlockTable(b) + 19])] = 0xEE; }, "unknown opcode 0xee"},
        {"jump outside the block",
         [](Bytes& b) {
             // the while's jz sits after "mov r1; Text; mov r9; lt r9": at 6 + 6 + 6 + 6 = 24
             size_t code = sct::ReadU32(&b[BlockTable(b) + 19]);
             // Checks that the count of 24 still holds before the operand after the opcode is
             // replaced. A failed ASSERT leaves only this lambda, not the test, so the script
             // would then go on undamaged.
             ASSERT_EQ(b[code + 24], 0x42);
             sct::WriteU32(&b[code + 25], 0x5000);
         },
         "jump to 0x5000, outside the block"},
        {"jump into an instruction",
         [](Bytes& b) { sct::WriteU32(&b[sct::ReadU32(&b[BlockTable(b) + 19]) + 25], 1); }, "middle of an instruction"},
        {"string offset out of range",
         [](Bytes& b) {
             const uint8_t* e = &b[BlockTable(b)];
             size_t code = sct::ReadU32(e + 19);
             // The operand is relative to the block's code, hence code + ptr below. The address
             // stays good and only the string offset stored there is spoiled, unlike the next
             // case, which spoils the address itself.
             uint32_t ptr = sct::ReadU32(&b[code + 2]);   // mov r1, #pointer of "hello"
             sct::WriteU32(&b[code + ptr], 0x00FFFFFF);
         },
         "string offset 0x00ffffff is outside the block"},
        {"argument address out of range",
         [](Bytes& b) { sct::WriteU32(&b[sct::ReadU32(&b[BlockTable(b) + 19]) + 2], 0x7FFFFF00); },
         "argument address 0x7fffff00"},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh script for each case keeps one case's damage out of the next.
        Bytes b = Sample();
        c.damage(b);
        DisasmResult d = DisassembleScript(b);
        // Must stay fatal, since the next line reads faults[0].
        ASSERT_FALSE(d.faults.empty()) << d.listing;
        EXPECT_NE(d.faults[0].find(c.fault), std::string::npos) << d.faults[0];
        EXPECT_NE(d.listing.find("!! "), std::string::npos);
    }
}

TEST(StoryDisasm, EveryTruncationOfAScriptIsHandled)
{
    Bytes full = Sample();
    // Without this check the loop would prove nothing, as a script that is faulty when whole would
    // also fail at every length.
    EXPECT_TRUE(DisassembleScript(full).ok());
    // Runs from the empty file up to one byte short of the whole, so losing even the last byte
    // must be reported.
    for (size_t n = 0; n < full.size(); ++n) {
        Bytes b(full.begin(), full.begin() + n);
        EXPECT_FALSE(DisassembleScript(b).ok()) << n;
    }
}

TEST(StoryDisasm, ListsHandWrittenScripts)
{
    // a block with a register-form instruction and the flag opcodes, written directly
    SctImage img;
    img.globals = {1, 0, 0, 0};
    img.savedSize = 4;
    SctBlock b;
    b.name = "entry";
    b.code = {0x03, 0x49, 0x02, 0x50, 0x52, 0x54, 0x56, 0x58, 0x5A, 0x5C, 0x01, 0x48};
    // The variables start straight after the code, at 12 for these twelve bytes.
    b.varOffset = uint32_t(b.code.size());
    img.blocks.push_back(b);
    Bytes out;
    ASSERT_TRUE(WriteSct(img, out));
    DisasmResult d = DisassembleScript(out);
    EXPECT_TRUE(d.ok()) << d.listing;
    // Each text is looked for on its own, so the order of the listing is not checked.
    for (const char* s : {"mov [r9], r2", "clrflags", "setf2", "setf1", "setf0", "clrf2", "clrf1", "clrf0", "nop", "return",
                          "saved part 0..4"})
        EXPECT_NE(d.listing.find(s), std::string::npos) << s << "\n" << d.listing;
}

TEST(StoryKit, CompileWritesScriptAndMarksOrNothing)
{
    CTempDir dir;
    WriteFileBytes(dir.File("ok.story"), "block main\n > hi\n page\nend\n");
    WriteFileBytes(dir.File("bad.story"), "block main\n Frob\n Wait\nend\n");
    std::string out;
    int rc = RunCommand(KitPath() + " compile " + dir.File("ok.story") + " " + dir.File("ok.sct") + " --marks " +
                            dir.File("at"),
                        &out);
    EXPECT_EQ(rc, 0) << out;
    std::string sct = ReadFileBytes(dir.File("ok.sct"));
    EXPECT_EQ(sct.substr(0, 4), "MSC\n");
    std::string at = ReadFileBytes(dir.File("at"));
    ASSERT_EQ(at.size(), 8u + 25 + 5);
    rc = RunCommand(KitPath() + " disasm " + dir.File("ok.sct"), &out);
    EXPECT_EQ(rc, 0);
    EXPECT_NE(out.find("Text \"hi\""), std::string::npos) << out;

    // Both mistakes must be reported in one run, so the compiler has to carry on after the first.
    // The commands stand behind one space, which makes their column 2.
    rc = RunCommand(KitPath() + " compile " + dir.File("bad.story") + " " + dir.File("bad.sct"), &out);
    EXPECT_NE(rc, 0);
    EXPECT_NE(out.find("bad.story:2:2: unknown command 'Frob'"), std::string::npos) << out;
    EXPECT_NE(out.find("bad.story:3:2: 'Wait' takes 1 argument (tenths), not 0\n 3 |  Wait\n   |  ^\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(ReadFileBytes(dir.File("bad.sct")), "") << "no output on errors";
    // An empty file would also read as "", so only a failed open shows that no file was made.
    std::FILE* f = std::fopen(dir.File("bad.sct").c_str(), "rb");
    EXPECT_EQ(f, nullptr);
    if (f)
        std::fclose(f);

    // Five bytes that start with the right magic, so the length is what gets reported.
    WriteFileBytes(dir.File("junk.sct"), "MSC\n\x01");
    rc = RunCommand(KitPath() + " disasm " + dir.File("junk.sct"), &out);
    EXPECT_EQ(rc, 1);
    EXPECT_NE(out.find("shorter than the 32-byte header"), std::string::npos) << out;
}

}  // namespace
