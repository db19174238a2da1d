// The story compiler: encodings checked byte for byte against hand-computed code, the file
// layout, read marks, diagnostics, and round trips through the disassembler.
#include <gtest/gtest.h>

#include <map>

#include "kit/story/StoryCompiler.h"
#include "script/ScriptFormat.h"
#include "tests/support/TestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Compiles src under the fixed name "main.story", so every position in the expected messages
// starts with that name. files stands in for the disk: it maps include paths to their text, and
// with the default empty map each include fails to open.
StoryCompileResult Compile(const std::string& src, std::map<std::string, std::string> files = {})
{
    // The reader keeps its own copy of the map. It gets paths already resolved against the
    // including file, which is why the keys in the include test read "lib/more.story" although the
    // source says "more.story". Returning false is what leads to the "cannot read" diagnostic.
    return CompileStory("main.story", src, [files](const std::string& path, std::string& out) {
        auto it = files.find(path);
        if (it == files.end())
            return false;
        out = it->second;
        return true;
    });
}

// Joins the diagnostics in reported order, one per line with a newline after each. Comparing the
// result with a literal therefore checks wording, positions, order and number at once, and an
// empty string means that nothing at all was reported.
std::string Messages(const StoryCompileResult& r)
{
    std::string s;
    for (const StoryDiagnostic& d : r.diagnostics)
        s += d.Format() + "\n";
    return s;
}

// The parts of a compiled script that the tests look at. code runs parallel to blocks: code[i]
// holds the bytes of blocks[i], instructions as well as the data behind them.
struct Parsed {
    sct::Header header;
    std::vector<sct::BlockEntry> blocks;
    Bytes globals;
    std::vector<Bytes> code;
};

// Reads the file the way the loader does, asserting on every structural step.
Parsed Parse(const Bytes& b)
{
    Parsed p;
    // EXPECT is used all through this helper because the ASSERT macros need a function that
    // returns void. A mismatch is recorded and parsing goes on, so the first failure in the output
    // is the one to look at.
    EXPECT_GE(b.size(), sct::kHeaderSize);
    EXPECT_TRUE(sct::ReadHeader(b.data(), p.header));
    size_t pos = sct::kHeaderSize;
    // Section types in file order: sounds, images, blocks. Each section starts with two 32-bit
    // numbers, its type and its record count, and is written even when the count is 0.
    const uint32_t kTypes[] = {0, 1, 3};
    for (uint32_t type : kTypes) {
        EXPECT_EQ(sct::ReadU32(&b[pos]), type);
        uint32_t count = sct::ReadU32(&b[pos + 4]);
        pos += 8;
        // Record sizes in bytes: 37 for a sound, 48 for an image, 35 for a block. Sound and image
        // records are only stepped over here; a wrong size would make the type check of the next
        // section fail.
        size_t rec = type == 0 ? 37 : type == 1 ? 48 : 35;
        for (uint32_t i = 0; i < count; ++i, pos += rec) {
            if (type == 3)
                p.blocks.push_back(sct::ReadBlockEntry(&b[pos]));
        }
    }
    // The initial contents of the globals sit directly behind the three tables, and only the
    // header knows their length.
    p.globals.assign(b.begin() + pos, b.begin() + pos + p.header.globalSize);
    pos += p.header.globalSize;
    for (const sct::BlockEntry& e : p.blocks) {
        // Block offsets count from the start of the file, while addresses inside a block's code
        // count from the start of that block.
        EXPECT_EQ(e.offset, pos) << "blocks follow the global area in table order";
        EXPECT_LE(size_t(e.offset) + e.size, b.size());
        p.code.emplace_back(b.begin() + e.offset, b.begin() + e.offset + e.size);
        pos += e.size;
    }
    // The last block has to end exactly at the end of the file, so stray bytes after it are a
    // failure too.
    EXPECT_EQ(pos, b.size());
    return p;
}

// Turns the notation of the expected encodings into bytes. Blanks may stand between byte pairs but
// not inside one, and quoted text is copied as it is: "24000000 'sub' 00" gives 24 00 00 00 73 75
// 62 00. Every opening quote needs its closing one.
Bytes Hex(const std::string& s)
{
    Bytes out;
    for (size_t i = 0; i < s.size();) {
        if (s[i] == ' ') {
            ++i;
            continue;
        }
        if (s[i] == '\'') {   // 'text' = its bytes
            size_t j = s.find('\'', i + 1);
            out.insert(out.end(), s.begin() + i + 1, s.begin() + j);
            i = j + 1;
            continue;
        }
        out.push_back(uint8_t(std::stoi(s.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

// Globals a (g:0) and b (g:4) are declared before each body.
struct EncodingCase {
    const char* name;
    const char* body;
    // Compared in full, so the padding has to be written out as well. "a = 5" takes 10 bytes plus
    // 1 for the closing 46, and one 00 brings the block to 12.
    const char* code;   // the whole block, instructions and data
};

// Numbers are little-endian. A global's address is its offset with the top bit set, so a is
// 00000080 and b is 04000080. Jump operands are offsets from the block's start: in "while" the
// code before the final 46 takes 6 + 6 + 5 + 10 + 5 = 32 bytes, hence the jz target 20000000. Each
// block ends with a 46 of its own, which is why "return" yields two. Constant conditions emit no
// test, only jumps, and 7 / 8 is folded to 0 at compile time.
const EncodingCase kEncodings[] = {
    // memory form, constant source; the block is padded to 4 before its data
    {"store constant", "a = 5", "02 00 00000080 05000000  46 00"},
    // memory form with memory source (mode bit 2)
    {"copy variable", "a = b", "02 04 00000080 04000080  46 00"},
    // x = x op leaf works on the variable itself
    {"add in place", "a += 3", "04 00 00000080 03000000  46 00"},
    {"x = x - y", "a = a - b", "06 04 00000080 04000080  46 00"},
    // mode form: register destination with memory source, then register source to memory
    {"temp register", "a = b * a", "02 a9 04000080  08 a9 00000080  02 e9 00000080  46 00"},
    // register form for a nested right operand
    {"register form", "a = b - (a + 1)",
     "02 a9 04000080  02 aa 00000080  04 8a 01000000  07 09 0a  02 e9 00000080  46"},
    {"unary minus and not", "a = -b == !a",
     "02 a9 04000080  08 89 ffffffff  02 aa 00000080  20 8a 00000000  21 09 0a  02 e9 00000080  46 00 00"},
    {"every comparison", "a = (a < 1) + (a <= 2) + (a > 3) + (a >= 4) + (a != 5) + (a % 6 ^ 7 / 8 && b || 0)",
     "02 a9 00000080 2a 89 01000000"          // a < 1
     " 02 aa 00000080 26 8a 02000000 05 09 0a" // + (a <= 2)
     " 02 aa 00000080 28 8a 03000000 05 09 0a" // + (a > 3)
     " 02 aa 00000080 24 8a 04000000 05 09 0a" // + (a >= 4)
     " 02 aa 00000080 22 8a 05000000 05 09 0a" // + (a != 5)
     " 02 aa 00000080 0c 8a 06000000 10 8a 00000000 2c aa 04000080 2e 8a 00000000 05 09 0a"
     " 02 e9 00000080 46"},
    // while: test at the top, jz past the body, jmp back
    {"while", "while a < 3\n a += 1\nend",
     "02 a9 00000080  2a 89 03000000  42 20000000  04 00 00000080 01000000  40 00000000  46 00 00 00"},
    // if/else: jz to the else branch, jmp over it
    {"if else", "if a\n b = 1\nelse\n b = 2\nend",
     "02 a9 00000080  42 1a000000  02 00 04000080 01000000  40 24000000  02 00 04000080 02000000  46 00 00 00"},
    {"constant condition", "if 0\n a = 1\nend\nwhile 1\n break\nend",
     "40 0f000000  02 00 00000080 01000000  40 19000000  40 0f000000  46 00 00"},
    {"label and goto", "label top\na = 1\ngoto top", "02 00 00000080 01000000  40 00000000  46"},
    {"return", "return", "46 46 00 00"},
};

// Wraps each body in the same two globals and a single block, so the addresses in the table hold
// for every case. The trace puts the case's name into the failure output.
TEST(StoryEncoding, InstructionsMatchHandEncodings)
{
    for (const EncodingCase& c : kEncodings) {
        SCOPED_TRACE(c.name);
        StoryCompileResult r = Compile(std::string("var a, b\nblock main\n") + c.body + "\nend\n");
        ASSERT_TRUE(r.ok) << Messages(r);
        Parsed p = Parse(r.script);
        ASSERT_EQ(p.blocks.size(), 1u);
        EXPECT_EQ(p.code[0], Hex(c.code));
    }
}

// Global addresses carry the top bit and block addresses do not. g fills 16 bytes, so i is at g:10
// hex. The code is 46 bytes, padded to 48, so l starts at 30 hex and l[1] is the plain address 34
// hex. The array's 8 zero bytes are part of the block in the file.
TEST(StoryEncoding, ArraysGoThroughTheIndexOpcode)
{
    // global array at g:0, block array at the block's variable region
    StoryCompileResult r = Compile(
        "var g[4], i\n"
        "block main\n"
        " var l[2]\n"
        " g[i] = 3\n"        // address into r9 with index, then store through it
        " l[1] = g[i + 1]\n" // constant index = direct address; computed index read through r9
        "end\n");
    ASSERT_TRUE(r.ok) << Messages(r);
    Parsed p = Parse(r.script);
    // code: 0 mov r9,[g:10]; 6 index r9,#g:0; 12 mov [r9],#3 (mode bit 4);
    // 18 mov r9,[g:10]; 24 add r9,#1; 30 index r9,#g:0; 36 mov r9,[r9]; 39 mov [l+4],r9; 45 ret
    Bytes want = Hex("02 a9 10000080  12 89 00000080  02 99 03000000"
                     " 02 a9 10000080  04 89 01000000  12 89 00000080  03 09 49  02 e9 34000000  46 00 00"
                     " 00000000 00000000");
    EXPECT_EQ(p.code[0], want);
    EXPECT_EQ(p.blocks[0].varOffset, 0x30u);
    EXPECT_EQ(p.blocks[0].varSize, 8u);
}

// Argument registers receive addresses, not values. The code is 31 bytes, padded to 32, so the
// constants start at 20 hex. A string is stored as a pointer followed by its text: the pointer at
// 20 holds 24, where "sub" begins. Constants are packed without alignment, which puts the number 1
// at 32 hex, right after the zero that ends "bgm01". The call names a block declared further down,
// so names must resolve across the whole file.
TEST(StoryEncoding, CallAndCommandArgumentsAddressTheBlocksConstants)
{
    StoryCompileResult r = Compile(
        "sound bgm01\n"
        "block main\n"
        " call sub\n"
        " PlayBgm bgm01, 1\n"
        "end\n"
        "block sub keep\n"
        "end\n");
    ASSERT_TRUE(r.ok) << Messages(r);
    Parsed p = Parse(r.script);
    ASSERT_EQ(p.blocks.size(), 2u);
    // r1 = address of the pointer to "sub"; A0 0 1; r1 -> "bgm01", r2 -> the constant 1; A0 20 0
    Bytes want = Hex("02 81 20000000  a0 00 01000000  02 81 28000000  02 82 32000000  a0 14 00000000  46 00"
                     " 24000000 'sub' 00  2c000000 'bgm01' 00  01000000");
    EXPECT_EQ(p.code[0], want);
    EXPECT_EQ(p.blocks[0].name, "main");
    EXPECT_FALSE(p.blocks[0].keepLoaded);
    // With no block variables the region is empty, yet its offset still marks where the padded
    // code ends and the constants begin.
    EXPECT_EQ(p.blocks[0].varOffset, 0x20u);
    EXPECT_EQ(p.blocks[0].varSize, 0u);
    EXPECT_EQ(p.blocks[1].name, "sub");
    EXPECT_TRUE(p.blocks[1].keepLoaded);
    // An empty block still needs its return instruction, padded here to 4 bytes.
    EXPECT_EQ(p.code[1], Hex("46 00 00 00"));
}

// A command leaves its result in r0, so it has to be copied or stored before another command runs.
// Choice "x" has the explicit value 4, while "y" takes its position, 2. The chosen value is stored
// in a first and then taken from r0 again for the test, because the body of "y" may change a. "x"
// has no body, so no comparison with 4 is generated.
TEST(StoryEncoding, ValuesFromCommandsAndChoicesComeFromR0)
{
    StoryCompileResult r = Compile(
        "var a\n"
        "block main\n"
        " a = Random(6) + a\n"
        " choice a\n"
        "  \"x\" = 4\n"
        "  \"y\"\n"
        "   a = 0\n"
        " end\n"
        "end\n");
    ASSERT_TRUE(r.ok) << Messages(r);
    Parsed p = Parse(r.script);
    // 0 mov r1,#k6; 6 A0 3 0; 12 mov r9,r0; 15 add r9,[g:0]; 21 mov [g:0],r9
    // 27 mov r1,#"x"; 33 mov r2,#k4; 39 A0 2 2; 45 mov r1,#"y"; 51 mov r2,#k2; 57 A0 2 2; 63 A0 2 3
    // 69 mov [g:0],r0; 75 mov r9,r0; 78 eq r9,#2; 84 jz 104; 89 mov [g:0],#0; 99 jmp 104; 104 ret
    Bytes want = Hex("02 81 6c000000  a0 03 00000000  03 09 00  04 a9 00000080  02 e9 00000080"
                     " 02 81 70000000  02 82 76000000  a0 02 02000000"
                     " 02 81 7a000000  02 82 80000000  a0 02 02000000  a0 02 03000000"
                     " 02 e0 00000080  03 09 00  20 89 02000000  42 68000000  02 00 00000080 00000000"
                     " 40 68000000  46 00 00 00"
                     " 06000000  74000000 'x' 00  04000000  7e000000 'y' 00  02000000");
    EXPECT_EQ(p.code[0], want);
}

// Saved variables are moved to the front whatever their order in the source, so that one offset
// and size describe them all: s1 takes 4 bytes, name takes a 4-byte pointer and 4 bytes of text,
// 12 together. u, though declared first, lands at offset 12. buf's pointer at 16 holds 20, where
// its 2 bytes begin, and the area ends at 22.
TEST(StoryEncoding, SavedGlobalsComeFirstInTheGlobalArea)
{
    StoryCompileResult r = Compile(
        "var u = 9\n"
        "saved var s1 = 7\n"
        "saved string name[4] = \"ab\"\n"
        "string buf[2]\n"
        "block main\n"
        " IntToStr buf, u\n"
        "end\n");
    ASSERT_TRUE(r.ok) << Messages(r);
    Parsed p = Parse(r.script);
    EXPECT_EQ(p.header.savedOffset, 0u);
    EXPECT_EQ(p.header.savedSize, 12u);
    EXPECT_EQ(p.header.globalSize, 22u);
    // s1; name's pointer (offset 8 in the area) and 4 bytes; u; buf's pointer and 2 bytes
    EXPECT_EQ(p.globals, Hex("07000000 08000000 'ab' 0000  09000000  14000000 0000"));
    // a string variable is passed by the address of its pointer
    EXPECT_EQ(Bytes(p.code[0].begin(), p.code[0].begin() + 12), Hex("02 81 10000080  02 82 0c000080"));
}

// Reads the raw offsets instead of relying on Parse alone, so the field positions inside a record
// are pinned down as well.
TEST(StoryEncoding, TablesAndHeaderFollowTheFormat)
{
    StoryCompileResult r = Compile(
        "sound rain = \"se012\", \"bgm02\"\n"
        "image room = \"bg001.bmp\" slot 0 at -4, 300\n"
        "image aya = \"ch01a.bmp\" slot 3 at 200, 40 transparent\n"
        "block main\n"
        "end\n");
    ASSERT_TRUE(r.ok) << Messages(r);
    const Bytes& b = r.script;
    // Header, three section heads and five records. This must stop the test when it fails, since
    // the reads below index the buffer directly.
    ASSERT_GE(b.size(), 32u + 8 + 2 * 37 + 8 + 2 * 48 + 8 + 35);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 4), Hex("4d53430a"));
    EXPECT_EQ(b[8], 1);
    EXPECT_EQ(b[9], 0);
    EXPECT_EQ(sct::ReadU32(&b[10]), 0u) << "no globals";
    size_t pos = 32;
    EXPECT_EQ(sct::ReadU32(&b[pos]), 0u);
    EXPECT_EQ(sct::ReadU32(&b[pos + 4]), 2u);
    // One declaration with two file names gives two records. The tag is the declared name, the
    // other field is the sound itself.
    sct::SoundEntry s0 = sct::ReadSoundEntry(&b[pos + 8]);
    EXPECT_EQ(s0.name, "se012");
    EXPECT_EQ(s0.tag, "rain");
    EXPECT_EQ(sct::ReadSoundEntry(&b[pos + 8 + 37]).name, "bgm02");
    pos += 8 + 2 * 37;
    EXPECT_EQ(sct::ReadU32(&b[pos]), 1u);
    // The second image record: 8 bytes of section head, then one 48-byte record to skip. Within a
    // record the name takes 17 bytes and the tag 21, so the transparency byte is at 38, the slot
    // at 39, x at 43 and y at 45.
    const uint8_t* img = &b[pos + 8 + 48];
    EXPECT_EQ(sct::ReadName(img, 17), "ch01a.bmp");
    EXPECT_EQ(sct::ReadName(img + 17, 21), "aya");
    EXPECT_EQ(img[38], 1);
    EXPECT_EQ(sct::ReadI16(img + 39), 3);
    EXPECT_EQ(sct::ReadI16(img + 43), 200);
    EXPECT_EQ(sct::ReadI16(img + 45), 40);
    // Back to the first image, whose negative x shows that positions are signed 16-bit numbers.
    EXPECT_EQ(sct::ReadI16(&b[pos + 8 + 43]), -4);
    EXPECT_EQ(b[pos + 8 + 38], 0);
    pos += 8 + 2 * 48;
    EXPECT_EQ(sct::ReadU32(&b[pos]), 3u);
    EXPECT_EQ(sct::ReadU32(&b[pos + 4]), 1u);
    sct::BlockEntry e = sct::ReadBlockEntry(&b[pos + 8]);
    // There are no globals, so the code starts right behind the block table.
    EXPECT_EQ(e.offset, pos + 8 + 35);
    EXPECT_EQ(e.offset + e.size, b.size());
}

// A text line compiles to a 6-byte register load and a 6-byte command, so the first page command
// is at 12. That command and the next text take 18 bytes more, which puts the second one at 30. A
// mark holds the position just after the opcode byte.
TEST(StoryReadMarks, ListEveryBlockAndItsNewPagePositions)
{
    StoryCompileResult r = Compile(
        "block main\n"
        " > one\n"
        " page\n"            // opcode at 12: mark at 13
        " > two\n"
        " NewPageClearName\n" // opcode at 30: mark at 31
        "end\n"
        "block quiet\nend\n");
    ASSERT_TRUE(r.ok) << Messages(r);
    const Bytes& m = r.readMarks;
    // An 8-byte head, a 25-byte record for each block, then 5 bytes for each mark. A block without
    // page commands keeps its record with a count of 0.
    ASSERT_EQ(m.size(), 8u + 2 * 25 + 2 * 5);
    EXPECT_EQ(sct::ReadU32(&m[0]), 2u);
    EXPECT_EQ(sct::ReadU32(&m[4]), m.size()) << "atSize is the file's own size";
    EXPECT_EQ(sct::ReadName(&m[8], 17), "main");
    EXPECT_EQ(sct::ReadU32(&m[8 + 17]), 2u);
    EXPECT_EQ(sct::ReadName(&m[33], 17), "quiet");
    EXPECT_EQ(sct::ReadU32(&m[33 + 17]), 0u);
    // The marks begin at 8 + 2 * 25 = 58. Each is a 32-bit position and one byte that starts as 0.
    EXPECT_EQ(Bytes(m.begin() + 58, m.end()), Hex("0d000000 00  1f000000 00"));
    Parsed p = Parse(r.script);
    // Ties the marks to the real code: the byte before each marked position is the command opcode.
    EXPECT_EQ(p.code[0][12], 0xA0);
    EXPECT_EQ(p.code[0][30], 0xA0);
}

// The name plate in brackets becomes a command of its own, so three source lines give four
// commands. The codes starting with '#' must come through untouched.
TEST(StoryText, IsShiftJisWithTextCodesKept)
{
    StoryCompileResult r = Compile("block main\n [アヤ] 「#fnさん」##\n > 続き#+\n   >   spaced  \nend\n");
    ASSERT_TRUE(r.ok) << Messages(r);
    DisasmResult d = DisassembleScript(r.script);
    ASSERT_EQ(d.commands.size(), 4u);
    EXPECT_EQ(d.commands[0].args[0], "\"アヤ\"");
    EXPECT_EQ(d.commands[1].args[0], "\"「#fnさん」##\"");
    EXPECT_EQ(d.commands[2].args[0], "\"続き#+\"");
    EXPECT_EQ(d.commands[3].args[0], "\"  spaced\"") << "one blank after '>' is dropped, trailing blanks too";
    // The disassembler hands back readable text, so a matching pair of mistakes in both directions
    // could go unnoticed. Looking for the raw bytes in the block rules that out.
    Parsed p = Parse(r.script);
    std::string code(p.code[0].begin(), p.code[0].end());
    EXPECT_NE(code.find("\x83\x41\x83\x84"), std::string::npos) << "アヤ in Shift-JIS";
}

// The two library files include each other, and the main file includes one of them twice. Without
// the rule that a file is read once, the cycle would not end and N and x would be declared again.
TEST(StoryIncludes, ReadRelativeToTheIncludingFileOnce)
{
    std::map<std::string, std::string> files = {
        {"lib/decl.story", "include \"more.story\"\nconst N = 3\n"},
        {"lib/more.story", "include \"decl.story\"\nvar x\n"},
    };
    StoryCompileResult r = Compile("include \"lib/decl.story\"\ninclude \"lib/decl.story\"\nblock main\n x = N\nend\n", files);
    EXPECT_TRUE(r.ok) << Messages(r);
    StoryCompileResult bad = Compile("include \"nope.story\"\nblock main\nend\n");
    EXPECT_EQ(Messages(bad), "main.story:1:9: cannot read 'nope.story'\n");
    StoryCompileResult inner = Compile("include \"lib/more.story\"\nblock main\n y = 1\nend\n", files);
    EXPECT_EQ(Messages(inner), "main.story:3:2: unknown name 'y'\n");
}

struct ErrorCase {
    const char* source;
    const char* messages;
};

// Positions are line and column, both from 1, with columns counted in characters and not in bytes:
// in " > 心♥" the heart is column 5. Most sources hold several errors, because the compiler has to
// carry on after one and report the rest, in source order. Limits on text count Shift-JIS bytes,
// so the eight full-width characters of the long name plate make 16.
const ErrorCase kErrors[] = {
    {"block main\n x = 1\nend\n", "main.story:2:2: unknown name 'x'\n"},
    {"block main\n Wait \"a\"\n Wait 1, 2\n Frob 3\nend\n",
     "main.story:2:7: argument 1 of 'Wait' must be a number\n"
     "main.story:3:2: 'Wait' takes 1 argument (tenths), not 2\n"
     "main.story:4:2: unknown command 'Frob'\n"},
    {"block main\n > 心♥\nend\n", "main.story:2:5: character '♥' (U+2665) has no Shift-JIS form\n"},
    {"block main\n PlayBgm \"bgm9\", 1\n Image \"bg\"\n call nowhere\n goto away\nend\n",
     "main.story:2:10: sound 'bgm9' is not declared\n"
     "main.story:3:8: image 'bg' is not declared\n"
     "main.story:4:7: there is no block 'nowhere'\n"
     "main.story:5:7: there is no label 'away' in this block\n"},
    {"var a\nblock main\n a = 1 / 0\n a %= 0\n break\nend\n",
     "main.story:3:8: division by zero\nmain.story:4:7: division by zero\nmain.story:5:2: 'break' outside 'while'\n"},
    {"var a[2]\nblock main\n a[2] = 1\n a = 3\nend\n",
     "main.story:3:4: index 2 is outside 'a' (0..1)\nmain.story:4:2: 'a' is an array, not a number variable\n"},
    {"image i = \"i.bmp\" slot 12\nblock main\n if 1\nend\n",
     "main.story:1:24: slot must be 0..11\nmain.story:3:2: 'if' has no 'end'\n"},
    {"block main\n [長い長い長い名前] x\n Font 12\nend\n",
     "main.story:2:2: name plate text is 16 bytes; at most 12 fit\nmain.story:3:7: font index must be 0..11\n"},
    {"block main\n choice\n  \"a\"\n  \"b\" = 1\n  \"c\"\n  \"d\"\n end\nend\n",
     "main.story:4:9: two choices have the value 1\nmain.story:6:3: at most 3 choices can be offered\n"},
    {"var a\nvar a\nblock a\nend\n",
     "main.story:2:5: 'a' is already declared as a number variable at main.story:1\n"
     "main.story:3:1: 'a' is already declared as a number variable at main.story:1\n"},
    {"string s\nblock main\n x = \"unclosed\nend\n",
     "main.story:1:9: a string needs its size in bytes: string s[32]\nmain.story:3:2: unknown name 'x'\n"
     "main.story:3:6: string is not closed\n"},
    {"block main\n > pause #5 here\nend\n", "main.story:2:10: a pause takes two digits (tenths of a second): #05\n"},
    {"var x\n", "main.story: the story has no block\n"},
    {"var x = 99999999999999999999999, y = 0x1ffffffff, z = 12ab\nblock main\nend\n",
     "main.story:1:9: number does not fit in 32 bits\nmain.story:1:38: number does not fit in 32 bits\n"
     "main.story:1:55: malformed number\n"},
    {"block main\n end\nend\nstray\n",
     "main.story:3:1: expected a declaration or a block, found 'end'\n"
     "main.story:4:1: expected a declaration or a block, found 'stray'\n"},
};

TEST(StoryErrors, EveryErrorIsReportedWithItsPosition)
{
    for (const ErrorCase& c : kErrors) {
        SCOPED_TRACE(c.source);
        StoryCompileResult r = Compile(c.source);
        EXPECT_FALSE(r.ok);
        // One error is enough to withhold the whole script, so a caller cannot pick up a
        // half-compiled one.
        EXPECT_TRUE(r.script.empty());
        EXPECT_EQ(Messages(r), c.messages);
    }
}

TEST(StoryWarnings, TextThatOverflowsTheWindow)
{
    std::string line25(25 * 3, ' ');   // 25 full-width characters: one full line
    line25.clear();
    // A full-width character takes two cells, so this line fills the 50 cells that the window has
    // at font 2.
    for (int i = 0; i < 25; ++i)
        line25 += "あ";
    struct Case {
        std::string body;
        std::string warning;   // "" = none
    } cases[] = {
        {" > " + line25 + "\n > " + line25 + "\n > " + line25 + "\n", ""},
        {" > " + line25 + "\n > " + line25 + "\n > " + line25 + "\n > あ\n",
         "main.story:5:2: warning: text overflows the message window: more than 3 lines at font 2\n"},
        // a hanging full stop stays on the full line
        {" > " + line25 + "。" + line25 + "。" + line25 + "。\n", ""},
        {" Font 4\n > " + line25 + "\n", "main.story:3:2: warning: text line is wider than the message window at font 4\n"},
        {" Font 4\n > あ\n > い\n > う\n", "main.story:5:2: warning: text overflows the message window: more than 2 lines at font 4\n"},
        // a new page returns to font 2 and an empty page
        {" Font 4\n > あ\n > い\n page\n > " + line25 + "\n > " + line25 + "\n > " + line25 + "\n", ""},
        // "#+" continues the line; 26 characters then need a second line
        {" > " + line25 + "#+\n > い\n > う\n > え\n",
         "main.story:5:2: warning: text overflows the message window: more than 3 lines at font 2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        StoryCompileResult r = Compile("block main\n" + c.body + "end\n");
        // Warnings do not fail the compilation; the script is still produced.
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(Messages(r), c.warning);
    }
}

// Every command of the set, by name, with arguments of its kinds, reads back the same.
TEST(StoryRoundTrip, EveryCommandDisassemblesToItsNameAndArguments)
{
    // The source is generated from the command table itself, so a command added there is covered
    // without touching this test. It only has to use argument kinds that the switch below can
    // supply.
    size_t count = 0;
    const sct::CommandInfo* table = sct::CommandTable(&count);
    // buf comes first among the globals: a 4-byte pointer and 64 bytes put v at 68, which the
    // disassembler shows as global@0044 together with its initial value 11.
    std::string src = "sound bgm01\nimage pic = \"sg001.bmp\" slot 2 at 0, 0\nstring buf[64]\nvar v = 11\nblock main\n";
    std::vector<std::pair<std::string, std::vector<std::string>>> want;
    for (size_t i = 0; i < count; ++i) {
        const sct::CommandInfo& c = table[i];
        std::string line = std::string(" ") + c.name;
        std::vector<std::string> args;
        // One letter for each parameter; the terminating zero ends the loop, so a command without
        // arguments gets none.
        for (size_t k = 0; c.args[k]; ++k) {
            std::string a;
            std::string shown;
            switch (c.args[k]) {
            // The second argument goes in as a variable and the others as constants, so both ways
            // of passing a number are read back. The constants depend on the position, so swapped
            // arguments would show.
            case 'i':
                a = k == 1 ? "v" : std::to_string(k + 1);
                shown = k == 1 ? "global@0044=11" : std::to_string(k + 1);
                break;
            case 'r':
                a = std::to_string(k + 3);
                shown = a;
                break;
            case 'w':
                a = "buf";
                shown = "global@0000\"\"";
                break;
            // Names must be declared or the compilation fails: a call needs an existing block, an
            // image command the tag pic, and the rest take the declared sound name. Calling main
            // from main is harmless here, since the script is only compiled and listed, not run.
            default:
                if (c.flags & sct::kCfCall)
                    a = "\"main\"", shown = "\"main\"";
                else if (c.flags & sct::kCfDeclaredImage)
                    a = "pic", shown = "\"pic\"";
                else
                    a = "\"bgm01\"", shown = "\"bgm01\"";
            }
            line += (k ? ", " : " ") + a;
            args.push_back(shown);
        }
        if (std::string(c.name) == "Font")
            line = " Font 1", args = {"1"};
        src += line + "\n";
        want.push_back({c.name, args});
    }
    src += "end\n";
    StoryCompileResult r = Compile(src);
    ASSERT_TRUE(r.ok) << Messages(r);
    DisasmResult d = DisassembleScript(r.script);
    EXPECT_TRUE(d.ok()) << d.listing;
    // Stops at a differing count, because the loop indexes both lists with the same i.
    ASSERT_EQ(d.commands.size(), want.size()) << d.listing;
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(d.commands[i].name, want[i].first);
        EXPECT_EQ(d.commands[i].args, want[i].second) << want[i].first;
    }
}

// The disassembler walks the code without running it, so both branches of the "if" are listed, and
// Random appears once although it stands in a loop.
TEST(StoryRoundTrip, CompiledProgramsListWithoutFaults)
{
    StoryCompileResult r = Compile(
        "sound bgm01\nvar a[3], n\nblock main keep\n var i\n while i < 3\n  a[i] = Random(10) * 2\n  i += 1\n end\n"
        " if a[0] > a[1] && n == 0\n  Wait a[n]\n else\n  Wait(i + n)\n end\n call other\nend\n"
        "block other\n > hi\n page\nend\n");
    ASSERT_TRUE(r.ok) << Messages(r);
    DisasmResult d = DisassembleScript(r.script);
    EXPECT_TRUE(d.ok()) << d.listing;
    std::vector<std::string> names;
    for (const DisasmCommand& c : d.commands)
        names.push_back(c.block + ":" + c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"main:Random", "main:Wait", "main:Wait", "main:CallBlock", "other:Text",
                                               "other:NewPage"}));
    EXPECT_EQ(d.commands[1].args[0], "?") << "an element with a computed index is not known statically";
    EXPECT_NE(d.listing.find("block \"main\":"), std::string::npos);
    EXPECT_NE(d.listing.find("index r"), std::string::npos);
}

}  // namespace

namespace {

// The reference's example is what writers copy: it must compile cleanly.
TEST(StoryDocs, TheReferenceExampleCompilesWithoutDiagnostics)
{
    std::string doc = ReadFileBytes(std::string(TB_SOURCE_DIR) + "/docs/story-language.md");
    // Finds the example by its heading, then takes the first plain fence after it. Renaming the
    // heading in the document or giving the fence a language tag makes this test fail.
    size_t at = doc.find("## A complete example");
    ASSERT_NE(at, std::string::npos);
    size_t open = doc.find("```\n", at);
    ASSERT_NE(open, std::string::npos);
    open += 4;
    size_t close = doc.find("```", open);
    ASSERT_NE(close, std::string::npos);
    StoryCompileResult r = CompileStory("example.story", doc.substr(open, close - open));
    EXPECT_TRUE(r.ok);
    // Stricter than ok, which warnings would leave true.
    EXPECT_TRUE(r.diagnostics.empty()) << Messages(r);
    EXPECT_TRUE(DisassembleScript(r.script).ok());
}

}  // namespace

// A Latin letter takes one of the 50 cells of a line, and w45 uses 45. "useful" would end at 51
// and is cut, while "fives" ends exactly at 50. The threefold text has 155 cells, more than the
// 150 of three lines, so it overflows even when words are cut.
TEST(StoryWarnings, LatinWordsCutAtTheLineEnd)
{
    const std::string w45 = std::string(44, 'a') + " ";
    struct Case {
        WrapRule rule;
        std::string body;
        std::string warning;
    } cases[] = {
        {WrapRule::Bytes, " > " + w45 + "useful\n",
         "main.story:2:2: warning: the word 'useful' is cut at the end of a line; \"Wrap=words\" under [Text] in "
         "game.ini keeps words whole\n"},
        {WrapRule::Bytes, " > " + w45 + "fives sixth\n", ""},   // the break falls on the blank
        {WrapRule::Words, " > " + w45 + "useful\n", ""},
        // kept whole, the words need a fourth line
        {WrapRule::Words, " > " + w45 + "useful " + w45 + "useful " + w45 + "useful\n",
         "main.story:2:2: warning: text overflows the message window: more than 3 lines at font 2\n"},
        // the same text cut three times: one warning of a cut word per page, and the overflow
        {WrapRule::Bytes, " > " + w45 + "useful " + w45 + "useful " + w45 + "useful\n",
         "main.story:2:2: warning: the word 'useful' is cut at the end of a line; \"Wrap=words\" under [Text] in "
         "game.ini keeps words whole\n"
         "main.story:2:2: warning: text overflows the message window: more than 3 lines at font 2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        StoryCompileOptions options;
        options.wrap = c.rule;
        // The empty reader is enough, as none of these sources includes a file.
        StoryCompileResult r = CompileStory("main.story", "block main\n" + c.body + "end\n", {}, options);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(Messages(r), c.warning);
    }
}

// Messages that say what was meant: the statement without its "end", the name a slip was
// meant to be, the arguments a command takes.
TEST(StoryErrors, MessagesPointAtTheCauseAndSuggest)
{
    const ErrorCase cases[] = {
        // an "end" left of the "if" is the block's: the "if" lacks its own
        {"var a\nblock main\n if a\n  Wait 1\nend\n", "main.story:3:2: 'if' has no 'end'\n"},
        {"var a\nblock main\n while a\n  Wait 1\nend\n", "main.story:3:2: 'while' has no 'end'\n"},
        {"var a\nblock main\n if a\n  if a\n   Wait 1\n end\nend\n", "main.story:4:3: 'if' has no 'end'\n"},
        {"var a\nblock main\n choice a\n  \"yes\"\n   Wait 1\nend\n", "main.story:3:2: 'choice' has no 'end'\n"},
        {"block main\n Wiat 1\n Xyzzy 2\nend\n",
         "main.story:2:2: unknown command 'Wiat' (did you mean 'Wait'?)\nmain.story:3:2: unknown command 'Xyzzy'\n"},
        {"block main\n whlie 1\nend\n", "main.story:2:2: unknown command 'whlie' (did you mean 'while'?)\n"},
        {"var count\nblock main\n Wait cuont\nend\n", "main.story:3:7: unknown name 'cuont' (did you mean 'count'?)\n"},
        {"block main\n call mian\nend\n", "main.story:2:7: there is no block 'mian' (did you mean 'main'?)\n"},
        {"image road = \"bg01.bmp\" slot 0\nblock main\n Image raod\nend\n",
         "main.story:3:8: unknown name 'raod' (did you mean 'road'?)\n"},
        {"image road = \"bg01.bmp\" slot 0\nblock main\n Image \"rode\"\nend\n",
         "main.story:3:8: image 'rode' is not declared (did you mean 'road'?)\n"},
        {"sound \"bgm02\"\nblock main\n PlayBgm \"bgm20\", 1\nend\n",
         "main.story:3:10: sound 'bgm20' is not declared (did you mean 'bgm02'?)\n"},
        {"block main\n MoveChar 3, 4\n ShowWindow 1\nend\n",
         "main.story:2:2: 'MoveChar' takes 4 arguments (slot, new slot, x, tenths), not 2\n"
         "main.story:3:2: 'ShowWindow' takes no arguments, not 1\n"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.source);
        StoryCompileResult r = Compile(c.source);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(Messages(r), c.messages);
    }
}

// The caret line copies tabs and pads two cells for a full-width character, so the caret lines up
// however wide a tab is shown. For "\t> 心♥" that is the tab, then 1 + 1 + 2 blanks. With CRLF line
// ends the carriage return must not appear in the quoted line.
TEST(StoryErrors, TheSourceLineIsShownWithACaretUnderTheColumn)
{
    struct {
        std::string source, shown;
    } cases[] = {
        {"block main\n Frob 3\nend\n", "main.story:2:2: unknown command 'Frob'\n 2 |  Frob 3\n   |  ^"},
        // a tab stays a tab, a full-width character takes two cells
        {"block main\n\t> 心♥\nend\n",
         "main.story:2:5: character '♥' (U+2665) has no Shift-JIS form\n 2 | \t> 心♥\n   | \t    ^"},
        {"var a\r\nblock main\r\n a = b\r\nend\r\n",
         "main.story:3:6: unknown name 'b'\n 3 |  a = b\n   |      ^"},
    };
    for (const auto& c : cases) {
        StoryCompileResult r = Compile(c.source);
        // Has to stop the test, since the next line reads the first diagnostic.
        ASSERT_FALSE(r.diagnostics.empty()) << c.source;
        EXPECT_EQ(r.diagnostics[0].FormatWithSource(), c.shown);
    }
    // a message about the whole file has no line to show
    EXPECT_EQ(Compile("var x\n").diagnostics.at(0).FormatWithSource(), "main.story: the story has no block");
}
