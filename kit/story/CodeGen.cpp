// Code generation. Each block becomes [instructions][variable region][constants]; the
// constants (numbers and strings that commands take by address) live in the block's own code
// so that they load and unload with it. Expressions use r9..r14; r1..r8 carry command
// arguments and r0 command results.
#include "kit/story/CodeGen.h"

#include <algorithm>
#include <map>
#include <set>

#include "kit/story/Hints.h"
#include "kit/story/TextLayout.h"

namespace story {

namespace {

std::vector<std::string> CommandNames()
{
    size_t n = 0;
    const sct::CommandInfo* table = sct::CommandTable(&n);
    std::vector<std::string> names;
    for (size_t i = 0; i < n; ++i)
        names.push_back(table[i].name);
    // a misspelt keyword reads as a command too
    for (const char* k : {"if", "elif", "else", "while", "choice", "call", "goto", "break", "continue", "return", "page"})
        names.push_back(k);
    return names;
}

// Temporaries work as a small stack: EvalInto puts a result in one register and moves up by one
// for a right operand that needs code of its own. With r9 to r14 there are six levels, and a
// seventh is refused by CheckReg.
constexpr int kFirstTemp = 9;
constexpr int kLastTemp = 14;
// LayoutVars limits one array or string to a quarter of this, 4194304 elements or bytes. Four
// bytes per element then come to at most 16 MiB, so adding them to an area already checked against
// this limit cannot overflow 32 bits.
constexpr uint32_t kMaxArea = 0x01000000;   // 16 MiB: far beyond any story, keeps sizes sane
constexpr size_t kMaxChoices = 3;
// Counted in Shift-JIS bytes after conversion, not in characters: 60 bytes hold 30 double-byte
// characters, and the 12 of a name plate hold 6. The error texts spell these numbers out, so
// change them together.
constexpr size_t kMaxChoiceBytes = 60;
constexpr size_t kMaxNameBytes = 12;

// What a declared name stands for. The kind decides which fields mean something, so check it
// before reading offset, count or str. Constants, images, sounds and blocks occupy no variable
// space and leave offset and count at 0.
struct Symbol {
    enum Kind { Const, Int, Array, String, Image, Sound, BlockName } kind = Const;
    Pos pos;
    int32_t value = 0;
    // Chooses the addressing in AddressOf: a global gets the global bit and a final offset, a
    // local gets an offset that is completed once the block's code size is known.
    bool global = false;
    uint32_t offset = 0;   // Int/Array: first byte; String: its pointer slot
    uint32_t count = 0;    // Array: elements; String: bytes
    std::string str;       // Image: id; Sound: file; BlockName: name (Shift-JIS)
    std::string name;      // as declared, for suggestions
};

const char* KindName(Symbol::Kind k)
{
    switch (k) {
    case Symbol::Const: return "a constant";
    case Symbol::Int: return "a number variable";
    case Symbol::Array: return "an array";
    case Symbol::String: return "a string variable";
    case Symbol::Image: return "an image";
    case Symbol::Sound: return "a sound";
    default: return "a block";
    }
}

// An instruction operand.
struct Opnd {
    // Const is the number v itself, which is also how an address is passed; Mem is the value
    // stored at address v; Reg is a register's content; RegMem is the value stored where the
    // register points. Confusing Const with Mem passes an address where a value is wanted, or the
    // reverse.
    enum K { Const, Mem, Reg, RegMem } k = Const;
    int32_t v = 0;
    bool local = false;   // v is an offset into the block's data: the data's base is added at the end
    int reg = 0;
};

Opnd Constant(int32_t v) { return {Opnd::Const, v, false, 0}; }
Opnd Register(int r) { return {Opnd::Reg, 0, false, r}; }
Opnd Through(int r) { return {Opnd::RegMem, 0, false, r}; }

// Bad means a constant division by zero was found, as opposed to an expression that merely has to
// be computed at run time. ConstEval stays silent about it, so a caller that gets Bad has to
// report it or hand the expression to something that does.
enum class Eval { NotConst, Const, Bad };

// Also serves compound assignment, where Assign passes the first character of the operator: "+="
// arrives as "+". An operator that is not in the table gives 0.
uint8_t BinaryOpcode(const std::string& op)
{
    static const std::map<std::string, uint8_t> ops = {
        {"+", sct::kOpAdd}, {"-", sct::kOpSub}, {"*", sct::kOpMul}, {"/", sct::kOpDiv}, {"%", sct::kOpMod},
        {"^", sct::kOpXor}, {"==", sct::kOpEq}, {"!=", sct::kOpNe}, {"<", sct::kOpLt}, {"<=", sct::kOpLe},
        {">", sct::kOpGt}, {">=", sct::kOpGe}, {"&&", sct::kOpLand}, {"||", sct::kOpLor},
    };
    auto it = ops.find(op);
    return it == ops.end() ? 0 : it->second;
}

std::string ArgKindName(char k)
{
    switch (k) {
    case 'i': return "a number";
    case 'r': return "a number";
    case 's': return "a text";
    default: return "a string variable";
    }
}

// Generates one block at a time into two buffers: instructions in code_, and variables, pooled
// constants and scratch cells in data_. The data follows the code in the finished block, so its
// start is unknown while instructions are emitted. Local addresses are therefore written as
// offsets into data_ and their positions noted, and Block adds the start at the end. Run must fill
// globals_ and the sound and image lists before the first block, because commands are checked
// against them.
class CGen {
public:
    CGen(const Program& p, CDiagnostics& d, SctImage& out, WrapRule wrap)
        : prog_(p), diag_(d), out_(out), layout_(wrap), wrap_(wrap)
    {
    }
    void Run();

private:
    const Program& prog_;
    CDiagnostics& diag_;
    SctImage& out_;
    // Constants, sounds, images, global variables and blocks share this one map, so none of them
    // may have the same name as another. Keys are in the form given by Lower, which makes names
    // differing only in case the same name.
    std::map<std::string, Symbol> globals_;
    std::map<std::string, Symbol> locals_;

    // per block
    std::vector<uint8_t> code_, data_;
    // Positions of dwords that hold an offset into data_, in the code and in the data itself. An
    // address written without being noted here would point into the instructions after Block has
    // joined the two parts.
    std::vector<size_t> codeFix_, dataFix_;
    // Code offset of each label, indexed by label number; -1 until Place is called.
    std::vector<int32_t> labels_;
    // For each jump, the position of its target dword and the label number. Targets are filled in
    // when the whole block has been emitted, which is what lets a jump go forward to a label not
    // yet placed.
    std::vector<std::pair<size_t, int>> jumps_;
    std::map<std::string, int> userLabels_;
    std::map<int32_t, uint32_t> intPool_;
    // Maps a text to the offset of its pointer slot, not of its first character.
    std::map<std::string, uint32_t> strPool_;
    // Scratch dwords in data_ for computed command arguments, used as a stack whose height is
    // cellDepth_. They stay allocated when released, so later commands in the block use the same
    // ones again.
    std::vector<uint32_t> cells_;
    size_t cellDepth_ = 0;
    std::vector<std::pair<int, int>> loops_;   // break, continue labels
    std::vector<uint32_t> pages_;
    CTextLayout layout_;
    WrapRule wrap_;
    // Counts AddChoice commands in source order since the last ShowChoices, whatever branch they
    // stand in. The choice statement emits its commands through CommandFixed and does not touch
    // this count.
    size_t choiceCount_ = 0;

    // declarations
    bool Declare(std::map<std::string, Symbol>& scope, const std::string& name, Pos pos, Symbol sym);
    const Symbol* Lookup(const std::string& name) const;
    std::vector<std::string> NamesOf(std::initializer_list<Symbol::Kind> kinds) const;
    Eval ConstEval(const Expr& e, int32_t& v) const;
    bool ConstValue(const Expr& e, int32_t& v, const char* what);
    bool Sjis(const Expr& str, std::string& out) { return ToSjis(str.text, str.pos, str.columns, diag_, out); }
    void LayoutVars(const std::vector<VarDecl>& vars, bool global, std::vector<uint8_t>& area, bool savedPass,
                    std::map<std::string, Symbol>& scope);

    // emission
    void Byte(uint8_t b) { code_.push_back(b); }
    // Writes the value low byte first, so 0x01020304 becomes 04 03 02 01. The position has to be
    // noted before the bytes are appended, since the later fix-up reads and rewrites the dword
    // from its first byte.
    void Dword(int32_t v, bool local)
    {
        if (local)
            codeFix_.push_back(code_.size());
        for (int i = 0; i < 4; ++i)
            code_.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    }
    void Emit2(uint8_t op, Opnd dst, Opnd src);
    int NewLabel()
    {
        labels_.push_back(-1);
        return int(labels_.size()) - 1;
    }
    void Place(int label) { labels_[label] = int32_t(code_.size()); }
    // The target is written as 0 for now and replaced by the label's offset from the start of the
    // block's code. The dword is not marked local: code offsets need no base added.
    void Jump(uint8_t op, int label)
    {
        Byte(op);
        jumps_.push_back({code_.size(), label});
        Dword(0, false);
    }
    uint32_t PoolInt(int32_t v);
    uint32_t PoolString(const std::string& sjis);
    uint32_t Cell();
    // Gives the address as a number, with extra counted in bytes. To read or write what is stored
    // there, pass the result through MemoryAt.
    Opnd AddressOf(const Symbol& s, uint32_t extra = 0) const
    {
        if (s.global)
            return Constant(int32_t(sct::kGlobalBit | (s.offset + extra)));
        return {Opnd::Const, int32_t(s.offset + extra), true, 0};
    }
    static Opnd MemoryAt(Opnd address)
    {
        address.k = Opnd::Mem;
        return address;
    }

    // expressions
    const Symbol* Resolve(const Expr& e, bool report);
    bool Leaf(const Expr& e, Opnd& out);
    bool ElementAddress(const Expr& ix, const Symbol& arr, Opnd& out);
    bool EvalInto(const Expr& e, int reg);
    bool IndexInto(const Expr& index, const Symbol& arr, int reg);
    bool CheckReg(int reg, Pos pos);
    void Cond(const Expr& e, int falseLabel);

    // statements
    void Block(const story::Block& b, size_t index);
    void CollectLabels(const StmtList& list);
    void Statements(const StmtList& list);
    void Statement(const Stmt& s);
    void Assign(const Stmt& s);
    void StoreResult(const Expr& target, Opnd value, int reg);
    void Choice(const Stmt& s);
    // A command with its arguments; values in r0 for expressions. freeReg: first temp not in use.
    bool Command(const std::string& name, const std::vector<const Expr*>& args, Pos pos, int freeReg,
                 const sct::CommandInfo** info = nullptr);
    void CommandFixed(const char* name, const std::vector<Opnd>& argAddresses);
};

// Adds a name, or reports why it cannot and leaves the earlier entry in place. A local may not
// hide a global, and since Run declares the blocks before generating any of them, a local may not
// take a block's name either. The scope is recognised by its address, so pass locals_ itself and
// not a copy.
bool CGen::Declare(std::map<std::string, Symbol>& scope, const std::string& name, Pos pos, Symbol sym)
{
    std::string key = Lower(name);
    if (key == "r0") {
        diag_.Error(pos, "'r0' is the result register and cannot be declared");
        return false;
    }
    auto clash = [&](const std::map<std::string, Symbol>& m) {
        auto it = m.find(key);
        if (it == m.end())
            return false;
        diag_.Error(pos, "'" + name + "' is already declared as " + KindName(it->second.kind) + " at " +
                             diag_.FileName(it->second.pos.file) + ":" + std::to_string(it->second.pos.line));
        return true;
    };
    if (clash(scope) || (&scope == &locals_ && clash(globals_)))
        return false;
    sym.pos = pos;
    sym.name = name;
    scope[key] = std::move(sym);
    return true;
}

std::vector<std::string> CGen::NamesOf(std::initializer_list<Symbol::Kind> kinds) const
{
    std::vector<std::string> names;
    for (const auto* scope : {&locals_, &globals_})
        for (const auto& [key, sym] : *scope)
            if (std::find(kinds.begin(), kinds.end(), sym.kind) != kinds.end())
                names.push_back(sym.name.empty() ? key : sym.name);
    return names;
}

// The returned pointer leads into the map and stays valid while other names are added. Pointers to
// locals end when Block clears locals_ for the next block.
const Symbol* CGen::Lookup(const std::string& name) const
{
    std::string key = Lower(name);
    auto it = locals_.find(key);
    if (it != locals_.end())
        return &it->second;
    it = globals_.find(key);
    return it == globals_.end() ? nullptr : &it->second;
}

// Folds an expression in the compiler, writing v only when the answer is Const. Both sides of a
// binary operator are examined even for && and ||, so "0 && x" with a variable x is NotConst,
// while a division by zero on either side makes the whole expression Bad. Array elements and
// command calls count as NotConst without a look inside.
Eval CGen::ConstEval(const Expr& e, int32_t& v) const
{
    switch (e.kind) {
    case Expr::Num:
        v = int32_t(e.num);
        return Eval::Const;
    case Expr::Name: {
        const Symbol* s = Lookup(e.text);
        if (s && s->kind == Symbol::Const) {
            v = s->value;
            return Eval::Const;
        }
        return Eval::NotConst;
    }
    case Expr::Unary: {
        int32_t x;
        Eval r = ConstEval(*e.kids[0], x);
        if (r != Eval::Const)
            return r;
        // Subtracting as unsigned avoids signed overflow for the lowest number: -2147483648
        // negated stays -2147483648. Any operator other than minus is handled as logical not,
        // giving 1 for 0 and 0 for the rest.
        v = e.text == "-" ? int32_t(0u - uint32_t(x)) : (x == 0);
        return Eval::Const;
    }
    case Expr::Binary: {
        int32_t a, b;
        Eval ra = ConstEval(*e.kids[0], a), rb = ConstEval(*e.kids[1], b);
        if (ra == Eval::Bad || rb == Eval::Bad)
            return Eval::Bad;
        if (ra != Eval::Const || rb != Eval::Const)
            return Eval::NotConst;
        // Calculating in 64 bits keeps the extreme cases defined. -2147483648 / -1 gives
        // 2147483648 here, which the cut back to 32 bits turns into -2147483648; likewise
        // 2147483647 + 1 wraps to -2147483648.
        int64_t x = a, y = b;
        const std::string& op = e.text;
        if ((op == "/" || op == "%") && y == 0)
            return Eval::Bad;
        int64_t r = op == "+" ? x + y : op == "-" ? x - y : op == "*" ? x * y
                  : op == "/" ? x / y : op == "%" ? x % y : op == "^" ? (x ^ y)
                  : op == "==" ? x == y : op == "!=" ? x != y : op == "<" ? x < y : op == "<=" ? x <= y
                  : op == ">" ? x > y : op == ">=" ? x >= y : op == "&&" ? (x && y) : (x || y);
        v = int32_t(uint32_t(uint64_t(r)));
        return Eval::Const;
    }
    default:
        return Eval::NotConst;
    }
}

// The reporting form of ConstEval, for places where the language demands a constant. On false the
// error has been given and v keeps the value the caller put in, so a default set beforehand
// survives.
bool CGen::ConstValue(const Expr& e, int32_t& v, const char* what)
{
    Eval r = ConstEval(e, v);
    if (r == Eval::Const)
        return true;
    diag_.Error(e.pos, r == Eval::Bad ? std::string("division by zero") : std::string(what) + " must be a constant");
    return false;
}

void CGen::LayoutVars(const std::vector<VarDecl>& vars, bool global, std::vector<uint8_t>& area, bool savedPass,
                      std::map<std::string, Symbol>& scope)
{
    // Appends each variable to the area in declaration order. With an empty area, a number takes
    // bytes 0 to 3, an array of 3 takes 4 to 15, and a string of 10 has its pointer slot at 16 and
    // its text at 20 to 29. savedPass matters only for globals, which are laid out in two calls; a
    // variable whose size is refused is left undeclared.
    for (const VarDecl& v : vars) {
        if (global && v.saved != savedPass)
            continue;
        Symbol s;
        s.global = global;
        int32_t size = 1;
        if (v.type != VarDecl::Int) {
            if (!ConstValue(*v.size, size, v.type == VarDecl::Array ? "an array's size" : "a string's size"))
                continue;
            if (size <= 0 || uint32_t(size) > kMaxArea / 4) {
                diag_.Error(v.size->pos, "size of '" + v.name + "' must be between 1 and " + std::to_string(kMaxArea / 4));
                continue;
            }
        }
        if (area.size() > kMaxArea) {
            diag_.Error(v.pos, "too much variable data");
            return;
        }
        uint32_t at = uint32_t(area.size());
        s.offset = at;
        if (v.type == VarDecl::Int || v.type == VarDecl::Array) {
            s.kind = v.type == VarDecl::Int ? Symbol::Int : Symbol::Array;
            s.count = uint32_t(size);
            // The new bytes are zero, so elements without an initial value start at 0. Surplus
            // initial values are reported once, at the first one too many, and the loop below
            // stops at the array's end so that they are not written past it.
            area.resize(at + 4 * size_t(size));
            if (v.init.size() > size_t(size))
                diag_.Error(v.init[size_t(size)]->pos, "'" + v.name + "' has only " + std::to_string(size) + " elements");
            for (size_t i = 0; i < v.init.size() && i < size_t(size); ++i) {
                int32_t x = 0;
                if (ConstValue(*v.init[i], x, "an initial value"))
                    sct::WriteU32(&area[at + 4 * i], uint32_t(x));
            }
        } else {
            s.kind = Symbol::String;
            s.count = uint32_t(size);
            area.resize(at + 4 + size_t(size));
            // the pointer slot holds the text's offset within the same area
            sct::WriteU32(&area[at], at + 4);
            // Only a local string's slot needs the block's base added; a global's slot stays
            // relative to the global area. The position is noted in dataFix_, which refers to
            // data_, so a call for locals has to pass data_ as the area.
            if (!global)
                dataFix_.push_back(at);
            if (v.hasStringInit) {
                std::string sj;
                if (Sjis(v.stringInit, sj)) {
                    // One byte is kept for the terminating zero, which the resize has already
                    // supplied: "abc" needs a string of at least 4 bytes.
                    if (sj.size() + 1 > size_t(size))
                        diag_.Error(v.stringInit.pos, "initial text of '" + v.name + "' needs " +
                                                          std::to_string(sj.size() + 1) + " bytes, the string has " +
                                                          std::to_string(size));
                    else
                        std::copy(sj.begin(), sj.end(), area.begin() + at + 4);
                }
            }
        }
        Declare(scope, v.name, v.pos, s);
    }
}

void CGen::Emit2(uint8_t op, Opnd d, Opnd s)
{
    // The encoding depends on which operands are registers: two registers take 3 bytes, one
    // register with an address or number takes 6, and no register takes 10. Where the destination
    // is not a register it is encoded as memory whatever its kind says, so a caller must pass a
    // Mem operand there.
    bool dReg = d.k == Opnd::Reg || d.k == Opnd::RegMem;
    bool sReg = s.k == Opnd::Reg || s.k == Opnd::RegMem;
    if (dReg && sReg) {
        Byte(op | sct::kRegisterForm);
        Byte(uint8_t(d.reg | (d.k == Opnd::RegMem ? sct::kRegIndirect : 0)));
        Byte(uint8_t(s.reg | (s.k == Opnd::RegMem ? sct::kRegIndirect : 0)));
    } else if (dReg) {
        Byte(op);
        Byte(uint8_t(sct::kModeShort | d.reg | (d.k == Opnd::RegMem ? sct::kModeRegIndirect : 0) |
                     (s.k == Opnd::Mem ? sct::kModeMemory : 0)));
        Dword(s.v, s.local);
    } else if (sReg) {
        Byte(op);
        Byte(uint8_t(sct::kModeShort | sct::kModeRegIsSrc | sct::kModeMemory | s.reg |
                     (s.k == Opnd::RegMem ? sct::kModeRegIndirect : 0)));
        Dword(d.v, d.local);
    } else {
        Byte(op);
        Byte(s.k == Opnd::Mem ? sct::kMemSrcMemory : 0);
        Dword(d.v, d.local);
        Dword(s.v, s.local);
    }
}

// Commands taking a number by address need it stored somewhere, so each distinct constant gets one
// dword in the block's data and equal constants share it. The result is an offset into data_, to
// be emitted with the local mark.
uint32_t CGen::PoolInt(int32_t v)
{
    auto it = intPool_.find(v);
    if (it != intPool_.end())
        return it->second;
    uint32_t at = uint32_t(data_.size());
    data_.resize(at + 4);
    sct::WriteU32(&data_[at], uint32_t(v));
    intPool_[v] = at;
    return at;
}

// Stores a literal in the same shape as a string variable, a pointer slot followed by the text, so
// a command argument is passed alike for both. With 12 bytes in data_, "AB" gets a slot at 12
// holding 16, and the letters and zero at 16 to 18; the result is 12. The slot is noted for the
// base to be added.
uint32_t CGen::PoolString(const std::string& sjis)
{
    auto it = strPool_.find(sjis);
    if (it != strPool_.end())
        return it->second;
    uint32_t at = uint32_t(data_.size());
    data_.resize(at + 4);
    sct::WriteU32(&data_[at], at + 4);
    dataFix_.push_back(at);
    data_.insert(data_.end(), sjis.begin(), sjis.end());
    data_.push_back(0);
    strPool_[sjis] = at;
    return at;
}

// Takes the next scratch cell, growing data_ only when all existing ones are in use. There is no
// matching release call: Command remembers cellDepth_ on entry and puts it back, so a nested
// command uses cells above those its outer command still needs.
uint32_t CGen::Cell()
{
    if (cellDepth_ == cells_.size()) {
        cells_.push_back(uint32_t(data_.size()));
        data_.resize(data_.size() + 4);
    }
    return cells_[cellDepth_++];
}

const Symbol* CGen::Resolve(const Expr& e, bool report)
{
    const Symbol* s = Lookup(e.text);
    if (!s && report)
        diag_.Error(e.pos, "unknown name '" + e.text + "'" +
                               DidYouMean(e.text, NamesOf({Symbol::Const, Symbol::Int, Symbol::Array, Symbol::String})));
    return s;
}

bool CGen::CheckReg(int reg, Pos pos)
{
    if (reg <= kLastTemp)
        return true;
    diag_.Error(pos, "expression is too complex; compute a part of it into a variable first");
    return false;
}

// False means only that the index is not a usable constant and must be computed by code. A
// constant index out of range is reported and replaced by 0, and the answer is still true, so that
// the caller does not go on to generate a run-time index. Index 2 adds 8 bytes to the array's
// address.
bool CGen::ElementAddress(const Expr& ix, const Symbol& arr, Opnd& out)
{
    int32_t i;
    if (ConstEval(*ix.kids[0], i) != Eval::Const)
        return false;
    if (i < 0 || uint32_t(i) >= arr.count) {
        diag_.Error(ix.kids[0]->pos, "index " + std::to_string(i) + " is outside '" + ix.text + "' (0.." +
                                         std::to_string(arr.count - 1) + ")");
        i = 0;
    }
    out = AddressOf(arr, uint32_t(i) * 4);
    return true;
}

// Tells whether an expression can be an instruction operand as it stands, with no code emitted: a
// constant, r0, a number variable, or an array element with a constant index. It says nothing
// about a constant division by zero and just returns false; EvalInto reports that.
bool CGen::Leaf(const Expr& e, Opnd& out)
{
    int32_t v;
    Eval r = ConstEval(e, v);
    if (r == Eval::Const) {
        out = Constant(v);
        return true;
    }
    if (r == Eval::Bad)
        return false;
    if (e.kind == Expr::Name) {
        if (Lower(e.text) == "r0" && !Lookup(e.text)) {
            out = Register(0);
            return true;
        }
        const Symbol* s = Lookup(e.text);
        if (s && s->kind == Symbol::Int) {
            out = MemoryAt(AddressOf(*s));
            return true;
        }
        return false;
    }
    if (e.kind == Expr::Index) {
        const Symbol* s = Lookup(e.text);
        Opnd a;
        if (s && s->kind == Symbol::Array && ElementAddress(e, *s, a)) {
            out = MemoryAt(a);
            return true;
        }
    }
    return false;
}

// Leaves the element's address, not its value, in reg. Read or write the element with Through(reg)
// afterwards.
bool CGen::IndexInto(const Expr& index, const Symbol& arr, int reg)
{
    if (!EvalInto(index, reg))
        return false;
    Emit2(sct::kOpIndex, Register(reg), AddressOf(arr));
    return true;
}

// Emits code that leaves the value in reg, using reg and the temporaries above it. For "a + b * c"
// into r9: r9 = a, r10 = b, r10 *= c, r9 += r10. A command inside the expression also loads the
// argument registers and r0, so the code relies on commands leaving the temporaries alone. False
// means an error was found; instructions emitted before that stay in code_.
bool CGen::EvalInto(const Expr& e, int reg)
{
    if (!CheckReg(reg, e.pos))
        return false;
    Opnd leaf;
    int32_t v;
    Eval r = ConstEval(e, v);
    if (r == Eval::Bad) {
        diag_.Error(e.pos, "division by zero");
        return false;
    }
    if (Leaf(e, leaf)) {
        Emit2(sct::kOpMov, Register(reg), leaf);
        return true;
    }
    switch (e.kind) {
    case Expr::Str:
        diag_.Error(e.pos, "a text can only be given to a command");
        return false;
    case Expr::Name: {
        const Symbol* s = Resolve(e, true);
        if (s)
            diag_.Error(e.pos, "'" + e.text + "' is " + KindName(s->kind) + ", not a number");
        return false;
    }
    case Expr::Index: {
        const Symbol* s = Resolve(e, true);
        if (!s)
            return false;
        if (s->kind != Symbol::Array) {
            diag_.Error(e.pos, "'" + e.text + "' is " + KindName(s->kind) + ", not an array");
            return false;
        }
        // The same register serves twice: it first receives the element's address and is then
        // overwritten with the value found there, so an array read costs no extra temporary.
        if (!IndexInto(*e.kids[0], *s, reg))
            return false;
        Emit2(sct::kOpMov, Register(reg), Through(reg));
        return true;
    }
    case Expr::Unary:
        if (!EvalInto(*e.kids[0], reg))
            return false;
        if (e.text == "-")
            Emit2(sct::kOpMul, Register(reg), Constant(-1));
        else
            Emit2(sct::kOpEq, Register(reg), Constant(0));
        return true;
    case Expr::Binary: {
        uint8_t op = BinaryOpcode(e.text);
        if (!EvalInto(*e.kids[0], reg))
            return false;
        int32_t rv;
        // The folding at the top finds a zero divisor only if the left side is constant as well.
        // This catches "x / 0" and "x % (2 - 2)", where x is a variable.
        if (ConstEval(*e.kids[1], rv) == Eval::Const && rv == 0 && (e.text == "/" || e.text == "%")) {
            diag_.Error(e.kids[1]->pos, "division by zero");
            return false;
        }
        if (Leaf(*e.kids[1], leaf)) {
            Emit2(op, Register(reg), leaf);
            return true;
        }
        if (!EvalInto(*e.kids[1], reg + 1))
            return false;
        Emit2(op, Register(reg), Register(reg + 1));
        return true;
    }
    case Expr::Call: {
        std::vector<const Expr*> args;
        for (const ExprP& a : e.kids)
            args.push_back(a.get());
        const sct::CommandInfo* info = nullptr;
        // The nested command may use reg and upward for its own arguments, because this expression
        // has put nothing there yet. Lower temporaries hold left operands still in use.
        if (!Command(e.text, args, e.pos, reg, &info))
            return false;
        if (!(info->flags & sct::kCfReturnsValue)) {
            diag_.Error(e.pos, "'" + std::string(info->name) + "' gives no value");
            return false;
        }
        // The result is copied out of r0 at once, since the next command may replace it.
        Emit2(sct::kOpMov, Register(reg), Register(0));
        return true;
    }
    default:
        return false;
    }
}

// Jumps to falseLabel when the condition is zero and otherwise falls through. A constant condition
// needs no test: a non-zero one emits nothing, so "while 1" has no check at its top, and a zero
// one becomes a plain jump. The conditional jump names no register, so nothing may be emitted
// between EvalInto's last instruction and the jump.
void CGen::Cond(const Expr& e, int falseLabel)
{
    int32_t v;
    if (ConstEval(e, v) == Eval::Const) {
        if (v == 0)
            Jump(sct::kOpJmp, falseLabel);
        return;
    }
    if (EvalInto(e, kFirstTemp))
        Jump(sct::kOpJz, falseLabel);
}

bool CGen::Command(const std::string& name, const std::vector<const Expr*>& args, Pos pos, int freeReg,
                   const sct::CommandInfo** infoOut)
{
    // Works in two passes. The first checks the arguments and computes those that need code,
    // saving results in cells; the second loads the argument registers. They cannot be loaded
    // along the way, because an argument may itself contain a command that fills the same
    // registers.
    std::string key = Lower(name);
    const sct::CommandInfo* info = sct::FindCommand(key == "page" ? std::string_view("NewPage") : std::string_view(name));
    if (!info) {
        const Symbol* s = Lookup(name);
        if (s)
            diag_.Error(pos, "'" + name + "' is " + KindName(s->kind) + "; assign with '" + name + " = value'");
        else
            diag_.Error(pos, "unknown command '" + name + "'" + DidYouMean(name, CommandNames()));
        return false;
    }
    if (infoOut)
        *infoOut = info;
    // info->args has one character per argument: 's' a text, 'w' a string variable, 'r' a number
    // passed by value, and the rest a number passed by address.
    size_t want = std::char_traits<char>::length(info->args);
    if (args.size() != want) {
        const std::string takes = want == 0 ? std::string(" no arguments")
                                            : " " + std::to_string(want) + " argument" + (want == 1 ? "" : "s") +
                                                  " (" + CommandArguments(*info) + ")";
        diag_.Error(pos, "'" + std::string(info->name) + "' takes" + takes + ", not " + std::to_string(args.size()));
        return false;
    }
    struct Plan {
        // Address and Value load an operand that is already complete. AddressInCell loads an
        // element's address that was saved in a cell. DynIndex loads the index variable into the
        // argument register and turns it into an address there, which needs neither a temporary
        // nor a cell.
        enum { Address, Value, AddressInCell, DynIndex } how = Address;
        Opnd opnd;
        const Expr* index = nullptr;
        const Symbol* arr = nullptr;
    };
    std::vector<Plan> plans(want);
    size_t cellMark = cellDepth_;
    // An error clears this flag but the loop goes on, so one run reports the mistakes in all
    // arguments. Nothing of the command itself is emitted once it is false.
    bool ok = true;
    for (size_t i = 0; i < want; ++i) {
        const Expr& a = *args[i];
        char kind = info->args[i];
        Plan& p = plans[i];
        std::string argName = "argument " + std::to_string(i + 1) + " of '" + info->name + "'";
        if (kind == 's' || kind == 'w') {
            if (a.kind == Expr::Str && kind == 's') {
                std::string sj;
                if (!Sjis(a, sj)) {
                    ok = false;
                    continue;
                }
                // A literal image or sound name must match an entry that Run has already put into
                // the output lists. Only the first argument is checked, and only for commands
                // flagged for it.
                if ((info->flags & sct::kCfDeclaredImage) && i == 0) {
                    bool found = false;
                    for (const sct::ImageEntry& im : out_.images)
                        found = found || sct::NamesEqual(im.id, sj);
                    if (!found) {
                        std::vector<std::string> ids;
                        for (const sct::ImageEntry& im : out_.images)
                            ids.push_back(im.id);
                        diag_.Error(a.pos, "image '" + a.text + "' is not declared" + DidYouMean(a.text, ids));
                        ok = false;
                    }
                }
                if ((info->flags & sct::kCfDeclaredSound) && i == 0) {
                    bool found = false;
                    for (const sct::SoundEntry& so : out_.sounds)
                        found = found || sct::NamesEqual(so.name, sj);
                    if (!found) {
                        std::vector<std::string> names;
                        for (const sct::SoundEntry& so : out_.sounds)
                            names.push_back(so.name);
                        diag_.Error(a.pos, "sound '" + a.text + "' is not declared" + DidYouMean(a.text, names));
                        ok = false;
                    }
                }
                // Blocks are all declared before code is generated, so a call may name a block
                // that stands later in the story.
                if ((info->flags & sct::kCfCall) && !globals_.count(Lower(a.text))) {
                    diag_.Error(a.pos, "there is no block '" + a.text + "'" + DidYouMean(a.text, NamesOf({Symbol::BlockName})));
                    ok = false;
                } else if (info->flags & sct::kCfCall) {
                    const Symbol& b = globals_.at(Lower(a.text));
                    if (b.kind != Symbol::BlockName) {
                        diag_.Error(a.pos, "there is no block '" + a.text + "'" + DidYouMean(a.text, NamesOf({Symbol::BlockName})));
                        ok = false;
                    }
                }
                if (info->category == sct::kCatMessage && info->code == sct::kCmdAddChoice && sj.size() > kMaxChoiceBytes) {
                    diag_.Error(a.pos, "choice text is " + std::to_string(sj.size()) + " bytes; at most 60 fit");
                    ok = false;
                }
                if (info->category == sct::kCatMessage && info->code == sct::kCmdShowName && sj.size() > kMaxNameBytes) {
                    diag_.Error(a.pos, "name plate text is " + std::to_string(sj.size()) + " bytes; at most 12 fit");
                    ok = false;
                }
                p.opnd = {Opnd::Const, int32_t(PoolString(sj)), true, 0};
                continue;
            }
            const Symbol* s = a.kind == Expr::Name ? Resolve(a, false) : nullptr;
            if (s && s->kind == Symbol::String) {
                p.opnd = AddressOf(*s);
                continue;
            }
            // A declared image, sound or block may be given by its bare name. It then passes the
            // text kept in the symbol: the image's id, the sound's file name or the block's name.
            if (kind == 's' && s && (s->kind == Symbol::Image || s->kind == Symbol::Sound || s->kind == Symbol::BlockName)) {
                if ((info->flags & sct::kCfCall) && s->kind != Symbol::BlockName) {
                    diag_.Error(a.pos, "there is no block '" + a.text + "'" + DidYouMean(a.text, NamesOf({Symbol::BlockName})));
                    ok = false;
                    continue;
                }
                p.opnd = {Opnd::Const, int32_t(PoolString(s->str)), true, 0};
                continue;
            }
            if (a.kind == Expr::Name && !s) {
                // suggest names of what this argument takes
                std::vector<std::string> near =
                    (info->flags & sct::kCfDeclaredImage) && i == 0   ? NamesOf({Symbol::Image})
                    : (info->flags & sct::kCfDeclaredSound) && i == 0 ? NamesOf({Symbol::Sound})
                    : (info->flags & sct::kCfCall)                    ? NamesOf({Symbol::BlockName})
                    : kind == 'w' ? NamesOf({Symbol::String})
                                  : NamesOf({Symbol::String, Symbol::Image, Symbol::Sound, Symbol::BlockName});
                diag_.Error(a.pos, "unknown name '" + a.text + "'" + DidYouMean(a.text, near));
            }
            else
                diag_.Error(a.pos, argName + " must be " + ArgKindName(kind));
            ok = false;
            continue;
        }
        // numbers
        if (a.kind == Expr::Str) {
            diag_.Error(a.pos, argName + " must be a number");
            ok = false;
            continue;
        }
        int32_t v;
        Eval r = ConstEval(a, v);
        if (r == Eval::Bad) {
            diag_.Error(a.pos, "division by zero");
            ok = false;
            continue;
        }
        if (r == Eval::Const) {
            if (info->category == sct::kCatMessage && info->code == sct::kCmdSelectFont && (v < 0 || v >= CTextLayout::kFonts)) {
                diag_.Error(a.pos, "font index must be 0..11");
                ok = false;
            }
            // By value, the constant goes straight into the register; by address, it has to lie in
            // the pool first.
            if (kind == 'r')
                p = {Plan::Value, Constant(v)};
            else
                p.opnd = {Opnd::Const, int32_t(PoolInt(v)), true, 0};
            continue;
        }
        Opnd leaf;
        // r0 is a leaf too but has no address, so it is not accepted here. It falls through to the
        // general case below, which copies it into a cell before a later argument's command can
        // replace it.
        if (Leaf(a, leaf) && leaf.k == Opnd::Mem) {
            if (kind == 'r') {
                p = {Plan::Value, leaf};
            } else {
                leaf.k = Opnd::Const;   // the variable's address
                p.opnd = leaf;
            }
            continue;
        }
        if (kind == 'i' && a.kind == Expr::Index) {
            const Symbol* s = Resolve(a, true);
            if (!s) {
                ok = false;
                continue;
            }
            if (s->kind != Symbol::Array) {
                diag_.Error(a.pos, "'" + a.text + "' is " + KindName(s->kind) + ", not an array");
                ok = false;
                continue;
            }
            Opnd idx;
            // The index is read when the registers are loaded, after all arguments have been
            // computed. A variable can wait that long, but r0 may have been replaced by another
            // argument's command, so an index in r0 is resolved now and kept in a cell.
            if (Leaf(*a.kids[0], idx) && idx.k != Opnd::Reg) {
                p.how = Plan::DynIndex;
                p.opnd = idx;
                p.arr = s;
                continue;
            }
            // the element's address goes through a cell
            if (!IndexInto(*a.kids[0], *s, freeReg)) {
                ok = false;
                continue;
            }
            uint32_t cell = Cell();
            Emit2(sct::kOpMov, {Opnd::Mem, int32_t(cell), true, 0}, Register(freeReg));
            p = {Plan::AddressInCell, {Opnd::Mem, int32_t(cell), true, 0}};
            continue;
        }
        // any other expression: its value goes into a cell, the argument is the cell's address
        if (!EvalInto(a, freeReg)) {
            ok = false;
            continue;
        }
        // The cell is taken after the evaluation, when commands nested in it have given theirs
        // back. Once the value is stored the temporary is free, which lets each argument begin
        // again at freeReg.
        uint32_t cell = Cell();
        Emit2(sct::kOpMov, {Opnd::Mem, int32_t(cell), true, 0}, Register(freeReg));
        if (kind == 'r')
            p = {Plan::Value, {Opnd::Mem, int32_t(cell), true, 0}};
        else
            p.opnd = {Opnd::Const, int32_t(cell), true, 0};
    }
    // Releasing the cells before they are read is harmless: the loads that follow take no new
    // cell, and the stored values are used up before any other command is generated. It stands
    // ahead of the test so that a failed command releases its cells as well.
    cellDepth_ = cellMark;
    if (!ok)
        return false;
    for (size_t i = 0; i < want; ++i) {
        const Plan& p = plans[i];
        int reg = sct::kFirstArgRegister + int(i);
        switch (p.how) {
        case Plan::Address:
        case Plan::Value:
        case Plan::AddressInCell:
            Emit2(sct::kOpMov, Register(reg), p.opnd);
            break;
        case Plan::DynIndex:
            Emit2(sct::kOpMov, Register(reg), p.opnd);
            Emit2(sct::kOpIndex, Register(reg), AddressOf(*p.arr));
            break;
        }
    }
    // The position recorded is one byte past the start of the command instruction, just after its
    // opcode byte.
    if (info->flags & sct::kCfNewPage)
        pages_.push_back(uint32_t(code_.size()) + 1);
    Byte(sct::kOpCommand);
    Byte(info->category);
    Dword(info->code, false);

    // what the message window will do with it
    if (info->flags & sct::kCfNewPage)
        layout_.NewPage();
    else if (info->flags & sct::kCfCall)
        layout_.Forget();
    else if (info->category == sct::kCatMessage && info->code == sct::kCmdShowName)
        layout_.SelectFont(CTextLayout::kDefaultFont);
    else if (info->category == sct::kCatMessage && info->code == sct::kCmdSelectFont) {
        int32_t f;
        // Only a constant font index can be followed while compiling. With a computed one the
        // window's state is unknown from here on, so the layout is told to forget it.
        if (ConstEval(*args[0], f) == Eval::Const)
            layout_.SelectFont(f);
        else
            layout_.Forget();
    } else if (info->category == sct::kCatMessage && info->code == sct::kCmdText) {
        if (args[0]->kind == Expr::Str) {
            std::string sj;
            if (ToSjis(args[0]->text, args[0]->pos, args[0]->columns, diag_, sj))
                layout_.Text(sj, args[0]->pos, diag_);
        } else {
            layout_.Forget();
        }
    } else if (info->category == sct::kCatMessage && info->code == sct::kCmdAddChoice) {
        ++choiceCount_;
    } else if (info->category == sct::kCatMessage && info->code == sct::kCmdShowChoices) {
        // Being only a warning, this does not stop the build. The count restarts here because the
        // choices shown have been dealt with.
        if (choiceCount_ > kMaxChoices)
            diag_.Warning(pos, "more than 3 choices were added; only the first 3 are offered");
        choiceCount_ = 0;
    }
    return true;
}

// Stores value in a number variable or an array element. reg is used only when the element's index
// is not constant, to hold the computed address.
void CGen::StoreResult(const Expr& target, Opnd value, int reg)
{
    const Symbol* s = Resolve(target, true);
    if (!s)
        return;
    if (target.kind == Expr::Name) {
        if (s->kind != Symbol::Int) {
            diag_.Error(target.pos, "'" + target.text + "' is " + KindName(s->kind) + ", not a number variable");
            return;
        }
        Emit2(sct::kOpMov, MemoryAt(AddressOf(*s)), value);
        return;
    }
    if (s->kind != Symbol::Array) {
        diag_.Error(target.pos, "'" + target.text + "' is " + KindName(s->kind) + ", not an array");
        return;
    }
    Opnd a;
    if (ElementAddress(target, *s, a)) {
        Emit2(sct::kOpMov, MemoryAt(a), value);
    } else if (IndexInto(*target.kids[0], *s, reg)) {
        Emit2(sct::kOpMov, Through(reg), value);
    }
}

void CGen::Assign(const Stmt& s)
{
    const Expr& t = *s.target;
    const Symbol* sym = Resolve(t, true);
    if (!sym)
        return;
    // Strings are not handled by instructions: "s = t" becomes StrCopy and "s += t" becomes
    // StrAppend, with the target as first argument. Command then checks whether the right side is
    // something a string can be taken from.
    if (sym->kind == Symbol::String && t.kind == Expr::Name) {
        if (s.op != "=" && s.op != "+=") {
            diag_.Error(s.pos, "a string takes only '=' and '+='");
            return;
        }
        Command(s.op == "=" ? "StrCopy" : "StrAppend", {s.target.get(), s.value.get()}, s.pos, kFirstTemp);
        return;
    }
    // A compound assignment uses the operator's own instruction on the target, so "x += 3" is a
    // single add to the variable. Plain "=" uses a move in the same place, and the paths below
    // need not tell the two apart.
    uint8_t op = sct::kOpMov;
    if (s.op != "=")
        op = BinaryOpcode(s.op.substr(0, 1));
    int32_t cv;
    if (op != sct::kOpMov && (op == sct::kOpDiv || op == sct::kOpMod) && ConstEval(*s.value, cv) == Eval::Const && cv == 0) {
        diag_.Error(s.value->pos, "division by zero");
        return;
    }
    Opnd dst;
    // True when the target's address is known now: a number variable, or an array element with a
    // constant index. Otherwise the address has to be computed into a temporary first.
    bool direct = false;
    if (t.kind == Expr::Name) {
        if (sym->kind != Symbol::Int) {
            diag_.Error(t.pos, "'" + t.text + "' is " + KindName(sym->kind) + ", not a number variable");
            return;
        }
        dst = MemoryAt(AddressOf(*sym));
        direct = true;
    } else {
        if (sym->kind != Symbol::Array) {
            diag_.Error(t.pos, "'" + t.text + "' is " + KindName(sym->kind) + ", not an array");
            return;
        }
        Opnd a;
        if (ElementAddress(t, *sym, a)) {
            dst = MemoryAt(a);
            direct = true;
        }
    }
    Opnd leaf;
    if (direct) {
        if (Leaf(*s.value, leaf)) {
            Emit2(op, dst, leaf);
            return;
        }
        // x = x op leaf: one instruction on the variable itself
        const Expr& v = *s.value;
        Opnd same;
        // Turns "x = x - 1" into one subtraction on x. The target must be the left operand, so "x
        // = 1 + x" takes the general path. Comparing the local mark along with the offset keeps a
        // local and a global apart.
        if (op == sct::kOpMov && v.kind == Expr::Binary && Leaf(*v.kids[0], same) && same.k == Opnd::Mem &&
            same.v == dst.v && same.local == dst.local && Leaf(*v.kids[1], leaf)) {
            int32_t z;
            // This shortcut does not pass through EvalInto, so it needs its own check for a
            // constant zero divisor.
            if ((v.text == "/" || v.text == "%") && ConstEval(*v.kids[1], z) == Eval::Const && z == 0) {
                diag_.Error(v.kids[1]->pos, "division by zero");
                return;
            }
            Emit2(BinaryOpcode(v.text), dst, leaf);
            return;
        }
        if (EvalInto(*s.value, kFirstTemp))
            Emit2(op, dst, Register(kFirstTemp));
        return;
    }
    // a computed element
    if (Leaf(*s.value, leaf)) {
        if (IndexInto(*t.kids[0], *sym, kFirstTemp))
            Emit2(op, Through(kFirstTemp), leaf);
        return;
    }
    // The value is computed first and kept in r9 while r10 receives the address. For "a[i + 1] = b
    // * c", r9 holds the product, r10 points to the element, and the last instruction stores r9
    // through r10.
    if (EvalInto(*s.value, kFirstTemp) && IndexInto(*t.kids[0], *sym, kFirstTemp + 1))
        Emit2(op, Through(kFirstTemp + 1), Register(kFirstTemp));
}

// Emits a command whose operands the caller has already prepared. It checks neither the name nor
// the number of arguments, and does not update the layout or the choice count, so use it only with
// names known to be in the command table.
void CGen::CommandFixed(const char* name, const std::vector<Opnd>& addresses)
{
    const sct::CommandInfo* info = sct::FindCommand(name);
    for (size_t i = 0; i < addresses.size(); ++i)
        Emit2(sct::kOpMov, Register(sct::kFirstArgRegister + int(i)), addresses[i]);
    Byte(sct::kOpCommand);
    Byte(info->category);
    Dword(info->code, false);
}

void CGen::Choice(const Stmt& s)
{
    if (s.options.empty()) {
        diag_.Error(s.pos, "'choice' needs at least one choice text");
        return;
    }
    if (s.options.size() > kMaxChoices)
        diag_.Error(s.options[kMaxChoices].pos, "at most 3 choices can be offered");
    std::vector<int32_t> values;
    for (size_t i = 0; i < s.options.size(); ++i) {
        const ChoiceOption& o = s.options[i];
        // Without a value of its own an option counts by position, from 1. The two ways can
        // collide: if the first option is given the value 2 and the second has none, both are 2
        // and the clash is reported.
        int32_t v = int32_t(i + 1);
        if (o.value && !ConstValue(*o.value, v, "a choice's value"))
            v = int32_t(i + 1);
        for (size_t k = 0; k < values.size(); ++k) {
            if (values[k] == v)
                diag_.Error(o.value ? o.value->pos : o.pos, "two choices have the value " + std::to_string(v));
        }
        // Stored before the text is checked, because the loops below look up values[i] for
        // options[i]; an option skipped for a bad text must not shift the ones after it.
        values.push_back(v);
        Expr text;
        text.kind = Expr::Str;
        text.pos = o.pos;
        text.text = o.text;
        text.columns = o.columns;
        std::string sj;
        if (!Sjis(text, sj))
            continue;
        if (sj.size() > kMaxChoiceBytes) {
            diag_.Error(o.pos, "choice text is " + std::to_string(sj.size()) + " bytes; at most 60 fit");
            continue;
        }
        CommandFixed("AddChoice", {{Opnd::Const, int32_t(PoolString(sj)), true, 0}, {Opnd::Const, int32_t(PoolInt(v)), true, 0}});
    }
    CommandFixed("ShowChoices", {});
    if (s.target)
        StoreResult(*s.target, Register(0), kFirstTemp);
    bool bodies = false;
    for (const ChoiceOption& o : s.options)
        bodies = bodies || !o.body.empty();
    if (!bodies)
        return;
    int end = NewLabel();
    // Each body is laid out from the state before the choice, and the fullest result is assumed
    // afterwards. Starting fullest at entry covers an option without a body, after which the
    // window is unchanged.
    CTextLayout entry = layout_, fullest = layout_;
    for (size_t i = 0; i < s.options.size(); ++i) {
        if (s.options[i].body.empty())
            continue;
        int next = NewLabel();
        // The comparison overwrites its destination, so it works on a copy; r0 must keep the
        // chosen value for the tests of the options that follow.
        Emit2(sct::kOpMov, Register(kFirstTemp), Register(0));
        Emit2(sct::kOpEq, Register(kFirstTemp), Constant(values[i]));
        Jump(sct::kOpJz, next);
        layout_ = entry;
        Statements(s.options[i].body);
        if (layout_.FullerThan(fullest))
            fullest = layout_;
        Jump(sct::kOpJmp, end);
        Place(next);
    }
    Place(end);
    layout_ = fullest;
}

// Numbers the labels of the whole block, including those inside branches, loops and choice bodies,
// before any statement is generated. A goto can therefore find a label that comes later. The
// label's position is set when Statement reaches it.
void CGen::CollectLabels(const StmtList& list)
{
    for (const Stmt& s : list) {
        if (s.kind == Stmt::Label) {
            std::string key = Lower(s.text);
            if (userLabels_.count(key))
                diag_.Error(s.pos, "label '" + s.text + "' is defined twice in this block");
            else
                userLabels_[key] = NewLabel();
        }
        for (const StmtList& b : s.bodies)
            CollectLabels(b);
        for (const ChoiceOption& o : s.options)
            CollectLabels(o.body);
    }
}

void CGen::Statements(const StmtList& list)
{
    for (const Stmt& s : list)
        Statement(s);
}

void CGen::Statement(const Stmt& s)
{
    switch (s.kind) {
    case Stmt::Text: {
        Expr e;
        e.kind = Expr::Str;
        e.pos = s.pos;
        e.text = s.text;
        e.columns = s.columns;
        for (size_t i = 0; i + 1 < s.text.size(); ++i) {
            // Two hash signs are stepped over as a pair, so a digit after them is not taken for a
            // pause. "#05" passes, while "#5" at the end of the text or before a non-digit is
            // reported at its own column.
            if (s.text[i] == '#' && s.text[i + 1] == '#') {
                ++i;
                continue;
            }
            if (s.text[i] == '#' && s.text[i + 1] >= '0' && s.text[i + 1] <= '9' &&
                (i + 2 >= s.text.size() || s.text[i + 2] < '0' || s.text[i + 2] > '9')) {
                Pos p = s.pos;
                p.column = s.columns[i];
                diag_.Error(p, "a pause takes two digits (tenths of a second): #05");
            }
        }
        Command("Text", {&e}, s.pos, kFirstTemp);
        break;
    }
    case Stmt::Name: {
        Expr e;
        e.kind = Expr::Str;
        e.pos = s.pos;
        e.text = s.text;
        e.columns = s.columns;
        Command("ShowName", {&e}, s.pos, kFirstTemp);
        break;
    }
    case Stmt::ClearName:
        Command("ClearName", {}, s.pos, kFirstTemp);
        break;
    case Stmt::Assign:
        Assign(s);
        break;
    case Stmt::If: {
        int end = NewLabel();
        CTextLayout entry = layout_, fullest = layout_;
        bool first = true;
        for (size_t i = 0; i < s.bodies.size(); ++i) {
            // There is one body more than conditions when an else is present, and that last body
            // gets no test.
            bool isElse = i >= s.conds.size();
            int next = NewLabel();
            if (!isElse && s.conds[i])
                Cond(*s.conds[i], next);
            layout_ = entry;
            Statements(s.bodies[i]);
            // The first body's result replaces the starting state outright, even if it is less
            // full, for instance after a new page. Comparing it with the entry state would keep a
            // fullness that no branch leaves behind.
            if (first || layout_.FullerThan(fullest))
                fullest = layout_;
            first = false;
            if (i + 1 < s.bodies.size())
                Jump(sct::kOpJmp, end);
            Place(next);
        }
        // Without an else the program can pass by all the branches, so the state before the if is
        // a possible outcome too.
        if (!s.hasElse && entry.FullerThan(fullest))
            fullest = entry;
        Place(end);
        layout_ = fullest;
        break;
    }
    case Stmt::While: {
        // "continue" goes to top, where the condition is tested again, and "break" goes to end.
        // After the loop the layout is put back to what it was before it, as if the body had not
        // run.
        int top = NewLabel(), end = NewLabel();
        CTextLayout entry = layout_;
        Place(top);
        Cond(*s.conds[0], end);
        loops_.push_back({end, top});
        Statements(s.bodies[0]);
        loops_.pop_back();
        Jump(sct::kOpJmp, top);
        Place(end);
        layout_ = entry;
        break;
    }
    case Stmt::Break:
    case Stmt::Continue:
        if (loops_.empty())
            diag_.Error(s.pos, std::string("'") + (s.kind == Stmt::Break ? "break" : "continue") + "' outside 'while'");
        else
            Jump(sct::kOpJmp, s.kind == Stmt::Break ? loops_.back().first : loops_.back().second);
        break;
    case Stmt::Label:
        // CollectLabels has already given this label its number. A goto can arrive here from
        // elsewhere in the block with other text in the window, so the layout followed so far no
        // longer holds.
        Place(userLabels_[Lower(s.text)]);
        layout_.Forget();
        break;
    case Stmt::Goto: {
        auto it = userLabels_.find(Lower(s.text));
        if (it == userLabels_.end())
            diag_.Error(s.pos, "there is no label '" + s.text + "' in this block");
        else
            Jump(sct::kOpJmp, it->second);
        break;
    }
    case Stmt::Call: {
        Expr e;
        e.kind = Expr::Str;
        e.pos = s.pos;
        e.text = s.text;
        Command("CallBlock", {&e}, s.pos, kFirstTemp);
        break;
    }
    case Stmt::Return:
        Byte(sct::kOpRet);
        break;
    case Stmt::Choice:
        Choice(s);
        break;
    case Stmt::Command: {
        std::vector<const Expr*> args;
        for (const ExprP& a : s.args)
            args.push_back(a.get());
        Command(s.text, args, s.pos, kFirstTemp);
        break;
    }
    }
}

void CGen::Block(const story::Block& b, size_t index)
{
    // These members are shared by all blocks, so each one needs clearing; a leftover fix-up or
    // pool entry would refer to the previous block's data.
    code_.clear();
    data_.clear();
    codeFix_.clear();
    dataFix_.clear();
    labels_.clear();
    jumps_.clear();
    userLabels_.clear();
    intPool_.clear();
    strPool_.clear();
    cells_.clear();
    cellDepth_ = 0;
    loops_.clear();
    pages_.clear();
    locals_.clear();
    layout_ = CTextLayout(wrap_);
    choiceCount_ = 0;

    LayoutVars(b.vars, false, data_, false, locals_);
    // Taken before any statement is generated, since pooled constants and cells are then appended
    // to the same buffer and must not count as variables.
    uint32_t varSize = uint32_t(data_.size());
    CollectLabels(b.body);
    Statements(b.body);
    // Ends a block that runs off its last statement, and gives jumps to the very end an
    // instruction to land on.
    Byte(sct::kOpRet);
    // Padding makes the data start at a multiple of 4: 10 bytes of code become 12, and base is 12.
    while (code_.size() % 4)
        Byte(sct::kOpNop);
    uint32_t base = uint32_t(code_.size());
    // The noted dwords hold offsets into data_ and now become offsets into the joined block. With
    // base 12, a variable at data offset 8 ends up at 20. The jump targets below are already
    // final, because the code starts at offset 0.
    for (size_t at : codeFix_)
        sct::WriteU32(&code_[at], sct::ReadU32(&code_[at]) + base);
    for (size_t at : dataFix_)
        sct::WriteU32(&data_[at], sct::ReadU32(&data_[at]) + base);
    for (auto& [at, label] : jumps_)
        sct::WriteU32(&code_[at], uint32_t(labels_[label]));
    SctBlock& out = out_.blocks[index];
    out.varOffset = base;
    out.varSize = varSize;
    out.code = std::move(code_);
    out.code.insert(out.code.end(), data_.begin(), data_.end());
    out.pagePositions = pages_;
    if (out.code.size() > kMaxArea)
        diag_.Error(b.pos, "block '" + b.name + "' is too large");
}

void CGen::Run()
{
    // constants first, in order: each may use the ones before it
    for (const ConstDecl& c : prog_.consts) {
        Symbol s;
        s.kind = Symbol::Const;
        if (ConstValue(*c.value, s.value, "a constant's value"))
            Declare(globals_, c.name, c.pos, s);
    }
    for (const SoundDecl& d : prog_.sounds) {
        Expr e;
        e.kind = Expr::Str;
        e.pos = d.pos;
        e.text = d.file;
        std::string sj;
        if (!Sjis(e, sj))
            continue;
        if (sj.empty() || sj.size() >= sct::kSoundNameWidth) {
            diag_.Error(d.pos, "sound name '" + d.file + "' must be 1 to 19 bytes");
            continue;
        }
        // An alias too long for its field is stored as empty in the output. The story can still
        // use it, because the symbol declared below translates it to the file name while
        // compiling.
        sct::SoundEntry se{d.alias.size() < sct::kSoundTagWidth ? d.alias : std::string(), sj};
        out_.sounds.push_back(se);
        if (!d.alias.empty()) {
            Symbol s;
            s.kind = Symbol::Sound;
            s.str = sj;
            Declare(globals_, d.alias, d.pos, s);
        }
    }
    for (const ImageDecl& d : prog_.images) {
        sct::ImageEntry e;
        if (!Sjis(d.file, e.file))
            continue;
        e.id = d.id;
        bool ok = true;
        if (e.file.empty() || e.file.size() >= sct::kImageFileWidth) {
            diag_.Error(d.file.pos, "image file name must be 1 to 16 bytes");
            ok = false;
        }
        if (e.id.size() >= sct::kImageIdWidth) {
            diag_.Error(d.pos, "image name '" + d.id + "' is longer than 20 characters");
            ok = false;
        }
        int32_t slot = 0, x = 0, y = 0;
        // A slot that is not constant is reported by ConstValue and stays 0 with ok untouched, so
        // the image is still declared and its uses do not add further errors. A constant outside
        // the range does clear ok, and the image is left out.
        if (ConstValue(*d.slot, slot, "a slot") && (slot < 0 || slot >= sct::kLayerSlots)) {
            diag_.Error(d.slot->pos, "slot must be 0..11");
            ok = false;
        }
        // Positions are optional and default to 0. The range is checked here because the
        // assignments below narrow the number to 16 bits, which would silently change a larger
        // one.
        if (d.x && ConstValue(*d.x, x, "x") && (x < -32768 || x > 32767)) {
            diag_.Error(d.x->pos, "x must fit in 16 bits");
            ok = false;
        }
        if (d.y && ConstValue(*d.y, y, "y") && (y < -32768 || y > 32767)) {
            diag_.Error(d.y->pos, "y must fit in 16 bits");
            ok = false;
        }
        e.slot = int16_t(slot);
        e.x = int16_t(x);
        e.y = int16_t(y);
        e.transparent = d.transparent;
        if (!ok)
            continue;
        out_.images.push_back(e);
        Symbol s;
        s.kind = Symbol::Image;
        s.str = e.id;
        Declare(globals_, d.id, d.pos, s);
    }
    // globals: the saved part first, so that it is one range at the start of the area
    LayoutVars(prog_.globals, true, out_.globals, true, globals_);
    out_.savedOffset = 0;
    out_.savedSize = uint32_t(out_.globals.size());
    LayoutVars(prog_.globals, true, out_.globals, false, globals_);
    if (out_.globals.size() > kMaxArea)
        diag_.Error(prog_.globals.back().pos, "too much global data");
    for (const story::Block& b : prog_.blocks) {
        if (b.name.size() > sct::kMaxBlockName) {
            diag_.Error(b.pos, "block name '" + b.name + "' is longer than 16 characters");
            continue;
        }
        Symbol s;
        s.kind = Symbol::BlockName;
        s.str = b.name;
        Declare(globals_, b.name, b.pos, s);
    }

    if (prog_.blocks.empty()) {
        diag_.Error(Pos{0, 0, 0}, "the story has no block");
        return;
    }
    // Sized to the full list so that index i means the same block in the program and in the
    // output. A block with an overlong name was reported above but still has its place here, under
    // a shortened name, and its body is generated so that its errors show too.
    out_.blocks.resize(prog_.blocks.size());
    for (size_t i = 0; i < prog_.blocks.size(); ++i) {
        out_.blocks[i].name = prog_.blocks[i].name.substr(0, sct::kMaxBlockName);
        out_.blocks[i].keepLoaded = prog_.blocks[i].keep;
    }
    for (size_t i = 0; i < prog_.blocks.size(); ++i)
        Block(prog_.blocks[i], i);
}

}  // namespace

// Returns nothing: errors go to diag, and out may be only partly filled when there are any, so the
// caller has to consult diag before using it.
void Generate(const Program& program, CDiagnostics& diag, SctImage& out, WrapRule wrap)
{
    CGen gen(program, diag, out, wrap);
    gen.Run();
}

}  // namespace story
