// Parser of the story language: one statement or declaration per line, blocks closed by "end".
#include <string_view>

#include "kit/story/Ast.h"

namespace story {

namespace {

// The view points into the text handed to CParser, so a Line is valid only while that string
// lives.
struct Line {
    std::string_view text;   // without the line break
    int number = 0;
    size_t indent = 0;       // bytes of leading blanks
};

// ParseTop reads declarations line by line; a block header starts ParseBlock, whose body goes
// through ParseStatements and ParseStatement, and if, while and choice recurse back into
// ParseStatements for their inner lists. These methods share one cursor over lines (next_) and one
// over the tokens of the loaded line (toks_, at_). Loading a new line replaces the tokens, so
// anything still needed from the old line must be copied first.
class CParser {
public:
    // Keeps references to the program, the diagnostics and the loader, and views into `text`; they
    // must outlive the parser.
    CParser(Program& prog, int file, const std::string& text, CDiagnostics& diag, const IncludeLoader& load)
        : prog_(prog), file_(file), diag_(diag), load_(load)
    {
        size_t start = 0;
        int number = 1;
        // The test is <= so that text ending in a line break gives a last empty line: "a\n" yields
        // "a" and "". Empty text yields one empty line.
        while (start <= text.size()) {
            size_t nl = text.find('\n', start);
            std::string_view l = std::string_view(text).substr(start, nl == std::string::npos ? std::string::npos : nl - start);
            // Files with CR LF line ends leave a '\r' before the break; it would otherwise count
            // as part of the line's text.
            if (!l.empty() && l.back() == '\r')
                l.remove_suffix(1);
            Line line{l, number++, 0};
            while (line.indent < l.size() && (l[line.indent] == ' ' || l[line.indent] == '\t'))
                ++line.indent;
            lines_.push_back(line);
            if (nl == std::string::npos)
                break;
            start = nl + 1;
        }
    }

    void ParseTop();

private:
    Program& prog_;
    int file_;
    CDiagnostics& diag_;
    const IncludeLoader& load_;
    std::vector<Line> lines_;
    // Index of the next line to read. ParseStatements looks at a line before moving past it, so it
    // can leave the line for its caller.
    size_t next_ = 0;

    // tokens of the current code line
    std::vector<Token> toks_;
    size_t at_ = 0;

    // `byte` counts from the start of the whole line, indent included, not from the first
    // non-blank character.
    Pos PosOf(const Line& l, size_t byte) const { return Pos{file_, l.number, ColumnOf(l.text, byte)}; }
    // True also for a line holding only a comment. Callers test this first, which is why they may
    // read rest[0] without a length check.
    static bool Blank(const Line& l)
    {
        std::string_view rest = l.text.substr(l.indent);
        return rest.empty() || rest.substr(0, 2) == "//";
    }
    // Lexing starts behind the indent, so the start position carries that column to keep token
    // columns relative to the whole line. A quiet load reports nothing and is meant for a line
    // that will be loaded again.
    void LoadTokens(const Line& l, bool quiet = false)
    {
        toks_ = Tokenize(l.text.substr(l.indent), PosOf(l, l.indent), quiet ? nullptr : &diag_);
        at_ = 0;
    }
    // Looking past the end yields the closing Tok::End token, so callers can look ahead without
    // checking how many tokens remain. This relies on Tokenize returning at least that token.
    const Token& Peek(size_t k = 0) const { return toks_[std::min(at_ + k, toks_.size() - 1)]; }
    // Does not step past Tok::End, so taking at the end of a line returns End again. The reference
    // points into toks_ and is invalid after the next LoadTokens.
    const Token& Take()
    {
        const Token& t = Peek();
        if (at_ < toks_.size() - 1)
            ++at_;
        return t;
    }
    bool Accept(std::string_view punct)
    {
        if (Peek().Is(punct)) {
            Take();
            return true;
        }
        return false;
    }
    // Keywords match in upper or lower case, while names taken through Ident keep the case they
    // were written in.
    bool IsKeyword(const Token& t, std::string_view kw) const { return t.kind == Tok::Ident && Lower(t.text) == kw; }
    // On a mismatch the token is left in place and false is returned; the error is already
    // reported, so callers just give up on the construct.
    bool Expect(std::string_view punct, const char* what)
    {
        if (Accept(punct))
            return true;
        Error(Peek(), std::string("expected ") + what);
        return false;
    }
    // Reports only the first error of a line; what follows from it is swallowed until lineFailed_
    // is cleared. Errors about an earlier line, such as a missing 'end', go straight to diag_
    // instead, because the flag then belongs to the line read last.
    void Error(const Token& t, const std::string& msg)
    {
        if (!lineFailed_)
            diag_.Error(t.pos, msg);
        lineFailed_ = true;
    }
    std::string Describe(const Token& t) const
    {
        switch (t.kind) {
        case Tok::End: return "end of line";
        case Tok::String: return "a string";
        case Tok::Number: return "'" + t.text + "'";
        default: return "'" + t.text + "'";
        }
    }
    void ExpectEnd()
    {
        if (Peek().kind != Tok::End)
            Error(Peek(), "unexpected " + Describe(Peek()) + " at the end of the statement");
    }
    // Set by Error and cleared whenever parsing turns to another line. Several statements also
    // check it after ExpectEnd to decide whether the statement is kept.
    bool lineFailed_ = false;

    // Returns an empty string after reporting an error and leaves the wrong token untaken. A valid
    // identifier is not empty, so callers test for empty to see the failure.
    std::string Ident(const char* what)
    {
        if (Peek().kind != Tok::Ident) {
            Error(Peek(), std::string("expected ") + what);
            return {};
        }
        return Take().text;
    }

    // expressions
    ExprP ParseExpr() { return ParseBinary(0); }
    // Null from the expression methods means that an error was already reported; the caller must
    // not use the result and need not report again.
    ExprP ParseBinary(int level);
    ExprP ParseUnary();
    ExprP ParsePrimary();
    static ExprP MakeExpr(Expr::Kind k, Pos p)
    {
        auto e = std::make_unique<Expr>();
        e->kind = k;
        e->pos = p;
        return e;
    }

    // declarations
    void ParseVarDecl(std::vector<VarDecl>& into, bool saved, bool isString, bool inBlock);
    void ParseSound();
    void ParseImage();
    void ParseBlock(const Line& header);
    // Statements until a line whose first word is one of `stops`; returns that word ("" at end of file).
    std::string ParseStatements(StmtList& out, Block& block, std::initializer_list<std::string_view> stops,
                                bool inChoice, Line* stopLine, int openIndent = -1);
    void ParseStatement(const Line& l, StmtList& out, Block& block);
    void ParseIf(Stmt& s, Block& block);
    void ParseChoice(Stmt& s, Block& block);
};

// Rows run from the loosest binding to the tightest, and each ends in nullptr, which stops the
// search in ParseBinary. The comparison row fills all five places, so a longer row needs a wider
// array.
static const char* const kLevels[][5] = {
    {"||", nullptr}, {"&&", nullptr}, {"^", nullptr}, {"==", "!=", nullptr},
    {"<", "<=", ">", ">=", nullptr}, {"+", "-", nullptr}, {"*", "/", "%", nullptr},
};
// Must equal the number of rows in kLevels: it is the level at which ParseBinary hands over to
// ParseUnary.
constexpr int kLevelCount = 7;

// Parses operands one level tighter, then joins them while an operator of this level follows.
// Operators of one level group to the left: 8 - 3 - 2 becomes (8 - 3) - 2. In 1 + 2 * 3 the '+'
// level reads 1, and its right operand comes from the '*' level as 2 * 3.
ExprP CParser::ParseBinary(int level)
{
    if (level == kLevelCount)
        return ParseUnary();
    ExprP left = ParseBinary(level + 1);
    for (;;) {
        const Token& t = Peek();
        bool match = false;
        for (const char* const* op = kLevels[level]; *op; ++op)
            match = match || t.Is(*op);
        if (!match || !left)
            return left;
        // A copy, since opTok is used again after the right operand has been parsed.
        Token opTok = Take();
        ExprP right = ParseBinary(level + 1);
        if (!right)
            return nullptr;
        ExprP b = MakeExpr(Expr::Binary, opTok.pos);
        b->text = opTok.text;
        b->kids.push_back(std::move(left));
        b->kids.push_back(std::move(right));
        // The joined node becomes the left operand of the next round, which is what makes the
        // grouping go left.
        left = std::move(b);
    }
}

// Signs nest, as in !!x or - -x, and bind tighter than the binary operators: -a * b is (-a) * b.
// No value is computed here; -5 stays a Unary node over Num 5.
ExprP CParser::ParseUnary()
{
    if (Peek().Is("-") || Peek().Is("!")) {
        Token t = Take();
        ExprP x = ParseUnary();
        if (!x)
            return nullptr;
        ExprP u = MakeExpr(Expr::Unary, t.pos);
        u->text = t.text;
        u->kids.push_back(std::move(x));
        return u;
    }
    return ParsePrimary();
}

ExprP CParser::ParsePrimary()
{
    const Token& t = Peek();
    if (t.kind == Tok::Number) {
        ExprP e = MakeExpr(Expr::Num, t.pos);
        e->num = t.number;
        Take();
        return e;
    }
    if (t.kind == Tok::String) {
        ExprP e = MakeExpr(Expr::Str, t.pos);
        e->text = t.text;
        e->columns = t.columns;
        Take();
        return e;
    }
    // Parentheses leave no node of their own; the shape of the tree already holds the grouping.
    if (t.Is("(")) {
        Take();
        ExprP e = ParseExpr();
        if (!e || !Expect(")", "')'"))
            return nullptr;
        return e;
    }
    if (t.kind == Tok::Ident) {
        // What follows the name decides its kind: '(' makes a call, '[' an index, anything else a
        // plain name. Whether the name exists is not checked here.
        Token name = Take();
        if (Accept("(")) {
            ExprP call = MakeExpr(Expr::Call, name.pos);
            call->text = name.text;
            // An empty argument list has to be caught first, because the loop below needs a value
            // before each comma or the closing parenthesis.
            if (!Accept(")")) {
                do {
                    ExprP a = ParseExpr();
                    if (!a)
                        return nullptr;
                    call->kids.push_back(std::move(a));
                } while (Accept(","));
                if (!Expect(")", "')' after the arguments"))
                    return nullptr;
            }
            return call;
        }
        if (Accept("[")) {
            ExprP ix = MakeExpr(Expr::Index, name.pos);
            ix->text = name.text;
            ExprP i = ParseExpr();
            if (!i || !Expect("]", "']'"))
                return nullptr;
            ix->kids.push_back(std::move(i));
            return ix;
        }
        ExprP e = MakeExpr(Expr::Name, name.pos);
        e->text = name.text;
        return e;
    }
    Error(t, "expected a value, found " + Describe(t));
    return nullptr;
}

// Reads a comma-separated list such as: a = 1, b[3] = {1, 2}. Each finished variable is stored
// before the next is read, so an error in the third leaves the first two in `into`. Sizes and
// initial values stay expressions, and the number of array values is not compared with the size
// here.
void CParser::ParseVarDecl(std::vector<VarDecl>& into, bool saved, bool isString, bool inBlock)
{
    do {
        VarDecl v;
        v.pos = Peek().pos;
        v.saved = saved;
        v.name = Ident("a variable name");
        if (v.name.empty())
            return;
        v.type = isString ? VarDecl::String : VarDecl::Int;
        if (Accept("[")) {
            v.size = ParseExpr();
            if (!v.size || !Expect("]", "']'"))
                return;
            // A size turns a 'var' into an array, while for a string it is the byte size and the
            // type stays String.
            if (!isString)
                v.type = VarDecl::Array;
        } else if (isString) {
            Error(Peek(), "a string needs its size in bytes: string " + v.name + "[32]");
            return;
        }
        if (Accept("=")) {
            if (v.type == VarDecl::String) {
                if (Peek().kind != Tok::String) {
                    Error(Peek(), "expected the string's initial text");
                    return;
                }
                const Token& s = Take();
                v.hasStringInit = true;
                v.stringInit.kind = Expr::Str;
                v.stringInit.pos = s.pos;
                v.stringInit.text = s.text;
                v.stringInit.columns = s.columns;
            } else if (v.type == VarDecl::Array) {
                if (!Expect("{", "'{' and the array's values"))
                    return;
                // Empty braces are accepted and leave init empty, just as if no initial value had
                // been given.
                if (!Accept("}")) {
                    do {
                        ExprP e = ParseExpr();
                        if (!e)
                            return;
                        v.init.push_back(std::move(e));
                    } while (Accept(","));
                    if (!Expect("}", "'}'"))
                        return;
                }
            } else {
                ExprP e = ParseExpr();
                if (!e)
                    return;
                v.init.push_back(std::move(e));
            }
        }
        into.push_back(std::move(v));
    } while (Accept(","));
    (void)inBlock;
    ExpectEnd();
}

// Three forms may be mixed in one list: a string alone gives a file without an alias, name =
// "file" gives both, and a bare name serves as alias and file name alike.
void CParser::ParseSound()
{
    do {
        SoundDecl s;
        s.pos = Peek().pos;
        if (Peek().kind == Tok::String) {
            s.file = Take().text;
        } else {
            s.alias = Ident("a sound name");
            if (s.alias.empty())
                return;
            if (Accept("=")) {
                if (Peek().kind != Tok::String) {
                    Error(Peek(), "expected the sound's file name as a string");
                    return;
                }
                s.file = Take().text;
            } else {
                s.file = s.alias;
            }
        }
        prog_.sounds.push_back(std::move(s));
    } while (Accept(","));
    ExpectEnd();
}

void CParser::ParseImage()
{
    ImageDecl d;
    d.pos = Peek().pos;
    d.id = Ident("the image's name");
    if (d.id.empty())
        return;
    if (!Expect("=", "'=' and the image's file name"))
        return;
    if (Peek().kind != Tok::String) {
        Error(Peek(), "expected the image's file name as a string");
        return;
    }
    const Token& f = Take();
    d.file.kind = Expr::Str;
    d.file.pos = f.pos;
    d.file.text = f.text;
    d.file.columns = f.columns;
    // The options may come in any order, but each only once: when one is already set its condition
    // fails, and the repeat ends in the error branch. The loop runs to the end of the line, so no
    // ExpectEnd is needed after it.
    while (Peek().kind != Tok::End) {
        const Token& w = Peek();
        if (IsKeyword(w, "slot") && !d.slot) {
            Take();
            d.slot = ParseExpr();
            if (!d.slot)
                return;
        } else if (IsKeyword(w, "at") && !d.x) {
            Take();
            d.x = ParseExpr();
            if (!d.x || !Expect(",", "',' between x and y"))
                return;
            d.y = ParseExpr();
            if (!d.y)
                return;
        } else if (IsKeyword(w, "transparent") && !d.transparent) {
            Take();
            d.transparent = true;
        } else {
            Error(w, "expected 'slot', 'at' or 'transparent', found " + Describe(w));
            return;
        }
    }
    if (!d.slot) {
        Error(Peek(), "image '" + d.id + "' needs a layer: slot N");
        return;
    }
    // Reached only when the whole line was right; an image with an error is not stored at all.
    prog_.images.push_back(std::move(d));
}

// A line with an error is dropped and reading goes on with the next one, so one run can report
// errors from many lines.
void CParser::ParseTop()
{
    while (next_ < lines_.size()) {
        // next_ moves on before the line is handled, so ParseBlock finds it at the first line of
        // the body.
        const Line& l = lines_[next_++];
        if (Blank(l))
            continue;
        lineFailed_ = false;
        LoadTokens(l);
        const Token& first = Peek();
        if (first.kind != Tok::Ident) {
            Error(first, "expected a declaration or a block, found " + Describe(first));
            continue;
        }
        std::string kw = Lower(first.text);
        if (kw == "include") {
            Take();
            if (Peek().kind != Tok::String) {
                Error(Peek(), "expected the file name as a string");
                continue;
            }
            Token name = Take();
            ExpectEnd();
            if (lineFailed_)
                continue;
            int file = 0;
            std::string text;
            if (load_(name.text, name.pos, file, text)) {
                // The included file gets its own line and token cursors but adds to the same
                // Program, so its declarations land between those before and after the include
                // line. `text` must stay alive until ParseTop returns, as the sub-parser only
                // holds views into it.
                CParser sub(prog_, file, text, diag_, load_);
                sub.ParseTop();
            }
        } else if (kw == "sound") {
            Take();
            ParseSound();
        } else if (kw == "image") {
            Take();
            ParseImage();
        } else if (kw == "const") {
            Take();
            ConstDecl c;
            c.pos = Peek().pos;
            c.name = Ident("the constant's name");
            if (c.name.empty() || !Expect("=", "'=' and the constant's value"))
                continue;
            c.value = ParseExpr();
            if (!c.value)
                continue;
            ExpectEnd();
            prog_.consts.push_back(std::move(c));
        } else if (kw == "saved" || kw == "var" || kw == "string") {
            Take();
            bool saved = kw == "saved";
            if (saved) {
                const Token& t = Peek();
                if (!IsKeyword(t, "var") && !IsKeyword(t, "string")) {
                    Error(t, "expected 'var' or 'string' after 'saved'");
                    continue;
                }
                // From here kw holds the word after 'saved', so the call below tells 'var' from
                // 'string' the same way with or without the prefix.
                kw = Lower(Take().text);
            }
            ParseVarDecl(prog_.globals, saved, kw == "string", false);
        } else if (kw == "block") {
            ParseBlock(l);
        } else {
            Error(first, "expected a declaration or a block, found " + Describe(first));
        }
    }
}

// The body is read even when the name is missing, since its lines would otherwise each be reported
// as a bad declaration. Such a nameless block is then thrown away.
void CParser::ParseBlock(const Line& header)
{
    Take();
    Block b;
    b.pos = PosOf(header, header.indent);
    b.name = Ident("the block's name");
    if (IsKeyword(Peek(), "keep")) {
        Take();
        b.keep = true;
    }
    ExpectEnd();
    // The block is passed twice on purpose: b.body receives the statements, and b collects the
    // variables declared at whatever depth inside it.
    std::string stop = ParseStatements(b.body, b, {"end"}, false, nullptr);
    if (stop.empty())
        diag_.Error(b.pos, "block '" + b.name + "' has no 'end'");
    if (!b.name.empty())
        prog_.blocks.push_back(std::move(b));
}

// Tells the caller why the list ended. A stop word is consumed and the tokens stand just behind
// it, so ParseIf can read an 'elif' condition at once. A returned quote mark (next choice text)
// and an empty string leave the line unread for whoever handles it.
std::string CParser::ParseStatements(StmtList& out, Block& block, std::initializer_list<std::string_view> stops,
                                     bool inChoice, Line* stopLine, int openIndent)
{
    while (next_ < lines_.size()) {
        const Line& l = lines_[next_];
        if (Blank(l)) {
            ++next_;
            continue;
        }
        std::string_view rest = l.text.substr(l.indent);
        // Only the lists that belong directly to a choice stop here. Inside an 'if' or 'while'
        // within an option inChoice is false, and a quoted line is an error in ParseStatement.
        if (inChoice && rest[0] == '"')
            return "\"";
        // Text and name lines are not lexed, so "> end" is spoken text and does not close
        // anything.
        if (rest[0] != '>' && rest[0] != '[') {
            lineFailed_ = false;
            // Quiet, because the line is lexed again with diagnostics either below or in
            // ParseStatement; reporting now would give each error twice.
            LoadTokens(l, true);
            if (Peek().kind == Tok::Ident) {
                std::string kw = Lower(Peek().text);
                for (std::string_view s : stops) {
                    if (kw == s) {
                        // an "end" left of the statement that opened this list closes an outer
                        // one: the writer forgot this statement's own "end"
                        if (openIndent >= 0 && int(l.indent) < openIndent)
                            return {};
                        ++next_;
                        if (stopLine)
                            *stopLine = l;
                        LoadTokens(l);   // this time with its errors
                        Take();
                        if (kw == "end")
                            ExpectEnd();
                        return kw;
                    }
                }
                // The header stays unread, so the lists give up one after another and ParseTop can
                // read the new block normally.
                if (kw == "block") {
                    // a block header inside a block: the block before it lacks its "end"
                    return {};
                }
            }
        }
        ++next_;
        ParseStatement(l, out, block);
    }
    return {};
}

// Appends what the line means to `out`: nothing for a variable declaration, two statements for a
// name plate followed by text. Compound statements read on through their own 'end', moving next_.
// The caller has already stepped past `l` and made sure it is not blank.
void CParser::ParseStatement(const Line& l, StmtList& out, Block& block)
{
    std::string_view rest = l.text.substr(l.indent);
    lineFailed_ = false;
    Stmt s;
    s.pos = PosOf(l, l.indent);
    auto trimRight = [](std::string_view v) {
        while (!v.empty() && (v.back() == ' ' || v.back() == '\t'))
            v.remove_suffix(1);
        return v;
    };
    // Text and name lines keep their characters as written, up to the end of the line.
    auto columnsFrom = [&](size_t byteStart, size_t len) {
        std::vector<int> cols;
        int col = ColumnOf(l.text, byteStart);
        for (size_t i = 0; i < len; ++i) {
            // The continuation bytes of a UTF-8 character share the column of its first byte. A
            // three-byte character at column 3 followed by an ASCII letter gives 3, 3, 3, 4.
            if (i > 0 && (uint8_t(l.text[byteStart + i]) & 0xC0) != 0x80)
                ++col;
            cols.push_back(col);
        }
        return cols;
    };
    if (rest[0] == '>') {
        // One space after '>' is a separator and is dropped, while further ones belong to the
        // text: ">  Hi" gives " Hi" with columns 3, 4, 5. A lone '>' gives a Text statement with
        // empty text. A "//" in the line stays part of the text.
        size_t start = l.indent + 1;
        if (start < l.text.size() && l.text[start] == ' ')
            ++start;
        std::string_view body = trimRight(l.text.substr(start));
        s.kind = Stmt::Text;
        s.text = std::string(body);
        s.columns = columnsFrom(start, body.size());
        out.push_back(std::move(s));
        return;
    }
    if (rest[0] == '[') {
        size_t close = rest.find(']');
        if (close == std::string_view::npos) {
            diag_.Error(s.pos, "name plate is not closed: [Name] text");
            return;
        }
        std::string_view inside = rest.substr(1, close - 1);
        size_t lead = 0;
        while (lead < inside.size() && inside[lead] == ' ')
            ++lead;
        inside = trimRight(inside.substr(lead));
        // Empty brackets, or brackets holding only blanks, take the name plate away.
        if (inside.empty()) {
            s.kind = Stmt::ClearName;
        } else {
            s.kind = Stmt::Name;
            s.text = std::string(inside);
            s.columns = columnsFrom(l.indent + 1 + lead, inside.size());
        }
        // Saved here because s is moved into the list on the next line.
        Pos namePos = s.pos;
        out.push_back(std::move(s));
        // `close` counts from the '[' and not from the start of the line, hence the added indent.
        // For "[A] Hi" close is 2, start goes from 3 to 4, and the text gets columns 5 and 6.
        size_t start = l.indent + close + 1;
        while (start < l.text.size() && (l.text[start] == ' ' || l.text[start] == '\t'))
            ++start;
        std::string_view body = trimRight(l.text.substr(start));
        if (!body.empty()) {
            Stmt t;
            t.kind = Stmt::Text;
            t.pos = namePos;
            t.pos.column = ColumnOf(l.text, start);
            t.text = std::string(body);
            t.columns = columnsFrom(start, body.size());
            out.push_back(std::move(t));
        }
        return;
    }
    if (rest[0] == '"') {
        diag_.Error(s.pos, "a choice text outside 'choice'");
        return;
    }
    LoadTokens(l);
    const Token& first = Peek();
    if (first.kind != Tok::Ident) {
        Error(first, "expected a statement, found " + Describe(first));
        return;
    }
    std::string kw = Lower(first.text);
    // Variables go to the block and not to the list being read, so one declared inside an 'if'
    // still belongs to the whole block. No statement marks the place of the declaration.
    if (kw == "var" || kw == "string") {
        Take();
        ParseVarDecl(block.vars, false, kw == "string", true);
        return;
    }
    if (kw == "saved") {
        Error(first, "block variables are saved with their block; 'saved' is for global variables");
        return;
    }
    if (kw == "if") {
        Take();
        s.kind = Stmt::If;
        ParseIf(s, block);
        out.push_back(std::move(s));
        return;
    }
    if (kw == "while") {
        Take();
        s.kind = Stmt::While;
        ExprP c = ParseExpr();
        // After a bad condition the body is still read, so that its 'end' is matched here and does
        // not close an outer statement. The loop itself is then not stored.
        if (c)
            ExpectEnd();
        s.conds.push_back(std::move(c));
        s.bodies.emplace_back();
        // The column counts from 1 and leading blanks take one byte each, so column - 1 is the
        // statement's indent as ParseStatements compares it.
        if (ParseStatements(s.bodies[0], block, {"end"}, false, nullptr, s.pos.column - 1).empty())
            diag_.Error(s.pos, "'while' has no 'end'");
        if (s.conds[0])
            out.push_back(std::move(s));
        return;
    }
    if (kw == "choice") {
        Take();
        s.kind = Stmt::Choice;
        ParseChoice(s, block);
        out.push_back(std::move(s));
        return;
    }
    // Reached when the innermost open list does not stop at this word, for example an 'else'
    // directly inside a 'while'.
    if (kw == "elif" || kw == "else" || kw == "end") {
        Error(first, "'" + kw + "' without a matching 'if', 'while', 'choice' or 'block'");
        return;
    }
    if (kw == "break" || kw == "continue" || kw == "return") {
        Take();
        s.kind = kw == "break" ? Stmt::Break : kw == "continue" ? Stmt::Continue : Stmt::Return;
        ExpectEnd();
        out.push_back(std::move(s));
        return;
    }
    if (kw == "label" || kw == "goto" || kw == "call") {
        Take();
        s.kind = kw == "label" ? Stmt::Label : kw == "goto" ? Stmt::Goto : Stmt::Call;
        // Position of the name and no longer that of the keyword.
        s.pos = Peek().pos;
        s.text = Ident(kw == "call" ? "the block's name" : "a label name");
        ExpectEnd();
        if (!lineFailed_)
            out.push_back(std::move(s));
        return;
    }
    // assignment: NAME [index] op= value
    const Token& second = Peek(1);
    // Tested after the keywords, so a variable named like one cannot be assigned to. A '[' is
    // enough to decide, because no expression, and thus no command argument, starts with it.
    bool assign = second.Is("[") || second.Is("=") || second.Is("+=") || second.Is("-=") || second.Is("*=") ||
                  second.Is("/=") || second.Is("%=") || second.Is("^=");
    if (assign) {
        s.kind = Stmt::Assign;
        Token name = Take();
        if (Accept("[")) {
            s.target = MakeExpr(Expr::Index, name.pos);
            s.target->text = name.text;
            ExprP i = ParseExpr();
            if (!i || !Expect("]", "']'"))
                return;
            s.target->kids.push_back(std::move(i));
        } else {
            s.target = MakeExpr(Expr::Name, name.pos);
            s.target->text = name.text;
        }
        const Token& op = Peek();
        if (!(op.Is("=") || op.Is("+=") || op.Is("-=") || op.Is("*=") || op.Is("/=") || op.Is("%=") || op.Is("^="))) {
            Error(op, "expected '=' in the assignment");
            return;
        }
        s.op = Take().text;
        s.value = ParseExpr();
        if (!s.value)
            return;
        ExpectEnd();
        if (!lineFailed_)
            out.push_back(std::move(s));
        return;
    }
    // command: Name arg, arg   or   Name(arg, arg)
    s.kind = Stmt::Command;
    s.text = Take().text;
    bool parens = false;
    if (Peek().Is("(")) {
        // Finds the parenthesis that closes the first one and treats the pair as the argument list
        // only if the line ends right after it. "Foo(1, 2)" qualifies; in "Foo (a + b) * 2" a '*'
        // follows, so the parentheses belong to the first argument. If the closing one is missing,
        // k runs to the end and the argument parser reports it.
        int depth = 0;
        size_t k = at_;
        for (; k < toks_.size(); ++k) {
            if (toks_[k].Is("("))
                ++depth;
            else if (toks_[k].Is(")") && --depth == 0)
                break;
        }
        parens = k + 1 < toks_.size() && toks_[k + 1].kind == Tok::End;
    }
    if (parens) {
        Take();
        if (!Accept(")")) {
            do {
                ExprP a = ParseExpr();
                if (!a)
                    return;
                s.args.push_back(std::move(a));
            } while (Accept(","));
            if (!Expect(")", "')'"))
                return;
        }
    } else if (Peek().kind != Tok::End) {
        do {
            ExprP a = ParseExpr();
            if (!a)
                return;
            s.args.push_back(std::move(a));
        } while (Accept(","));
    }
    ExpectEnd();
    if (!lineFailed_)
        out.push_back(std::move(s));
}

// Keeps conds[i] paired with bodies[i], with one extra body at the end for 'else': if, elif, else
// gives two conditions and three bodies. A condition that failed to parse is stored as null to
// keep the pairing, so readers of conds must expect null.
void CParser::ParseIf(Stmt& s, Block& block)
{
    ExprP c = ParseExpr();
    if (c)
        ExpectEnd();
    s.conds.push_back(std::move(c));
    for (;;) {
        s.bodies.emplace_back();
        Line stopLine;
        std::string stop =
            ParseStatements(s.bodies.back(), block, {"elif", "else", "end"}, false, &stopLine, s.pos.column - 1);
        if (stop.empty()) {
            diag_.Error(s.pos, "'if' has no 'end'");
            return;
        }
        if (stop == "end")
            return;
        if (stop == "elif") {
            if (s.hasElse) {
                Error(Peek(), "'elif' after 'else'");
            }
            ExprP e = ParseExpr();
            if (e)
                ExpectEnd();
            s.conds.push_back(std::move(e));
        } else {
            // The cursor already stands behind the word, so toks_[0] is used to point the error at
            // the 'else' itself.
            if (s.hasElse)
                Error(toks_[0], "a second 'else'");
            ExpectEnd();
            s.hasElse = true;
        }
    }
}

// The variable that receives the choice is optional; without one s.target stays null. Each option
// takes the statements up to the next quoted line or the 'end'.
void CParser::ParseChoice(Stmt& s, Block& block)
{
    if (Peek().kind != Tok::End) {
        Token name = Take();
        if (name.kind != Tok::Ident) {
            Error(name, "expected the variable that receives the choice");
            return;
        }
        if (Accept("[")) {
            s.target = MakeExpr(Expr::Index, name.pos);
            s.target->text = name.text;
            ExprP i = ParseExpr();
            if (!i || !Expect("]", "']'"))
                return;
            s.target->kids.push_back(std::move(i));
        } else {
            s.target = MakeExpr(Expr::Name, name.pos);
            s.target->text = name.text;
        }
        ExpectEnd();
    }
    // Collects statements standing before the first choice text. They are only used to report the
    // error at the first of them and never reach the program.
    StmtList before;
    std::string stop = ParseStatements(before, block, {"end"}, true, nullptr, s.pos.column - 1);
    if (!before.empty())
        diag_.Error(before[0].pos, "expected a choice text in quotes");
    while (stop == "\"") {
        // ParseStatements left the quoted line unread, so it is consumed and lexed here.
        const Line& l = lines_[next_++];
        lineFailed_ = false;
        LoadTokens(l);
        ChoiceOption o;
        o.pos = Peek().pos;
        o.text = Peek().text;
        o.columns = Peek().columns;
        Take();
        if (Accept("=")) {
            // A failed value leaves o.value null, the same as an option without '='. The option is
            // kept, and its body is still read so that the following options stay in step.
            o.value = ParseExpr();
        }
        ExpectEnd();
        stop = ParseStatements(o.body, block, {"end"}, true, nullptr, s.pos.column - 1);
        s.options.push_back(std::move(o));
    }
    if (stop.empty())
        diag_.Error(s.pos, "'choice' has no 'end'");
}

}  // namespace

// Adds to `program` without clearing it, so several files can be parsed into one. `text` has to
// last only for this call, as the parser with its views ends here.
void ParseFile(Program& program, int file, const std::string& text, CDiagnostics& diag, const IncludeLoader& load)
{
    CParser p(program, file, text, diag, load);
    p.ParseTop();
}

}  // namespace story
