// The parsed form of a story program.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/story/Lexer.h"

namespace story {

struct Expr;
using ExprP = std::unique_ptr<Expr>;

struct Expr {
    enum Kind { Num, Str, Name, Index, Unary, Binary, Call } kind = Num;
    Pos pos;
    int64_t num = 0;
    std::string text;           // Name/Index/Call: the name; Unary/Binary: the operator; Str: UTF-8
    std::vector<int> columns;   // Str: column of each byte
    std::vector<ExprP> kids;    // Index: [index]; Unary: [x]; Binary: [l, r]; Call: arguments
};

struct VarDecl {
    enum Type { Int, Array, String } type = Int;
    Pos pos;
    std::string name;
    bool saved = false;
    ExprP size;                 // Array: element count; String: buffer size in bytes
    std::vector<ExprP> init;    // Int: one value; Array: the first elements
    bool hasStringInit = false;
    Expr stringInit;            // String: initial text
};

struct Stmt;
using StmtList = std::vector<Stmt>;

struct ChoiceOption {
    Pos pos;
    std::string text;
    std::vector<int> columns;
    ExprP value;                // null: the option's number (1, 2, 3)
    StmtList body;
};

struct Stmt {
    enum Kind { Text, Name, ClearName, Assign, If, While, Break, Continue, Label, Goto, Call, Return, Choice, Command } kind = Text;
    Pos pos;
    std::string text;           // Text/Name: UTF-8 content; Label/Goto/Call: the name; Command: its name
    std::vector<int> columns;
    std::string op;             // Assign: "=", "+=", ...
    ExprP target, value;        // Assign; Choice: optional target
    std::vector<ExprP> conds;   // If: one per branch; While: one
    std::vector<StmtList> bodies;   // If: per branch, plus the else body when hasElse; While: one
    bool hasElse = false;
    std::vector<ExprP> args;    // Command
    std::vector<ChoiceOption> options;
};

struct SoundDecl {
    Pos pos;
    std::string alias;   // the name the story uses (may be empty: the file name only)
    std::string file;
};

struct ImageDecl {
    Pos pos;
    std::string id;
    Expr file;
    ExprP slot, x, y;
    bool transparent = false;
};

struct ConstDecl {
    Pos pos;
    std::string name;
    ExprP value;
};

struct Block {
    Pos pos;
    std::string name;
    bool keep = false;
    std::vector<VarDecl> vars;
    StmtList body;
};

struct Program {
    std::vector<SoundDecl> sounds;
    std::vector<ImageDecl> images;
    std::vector<VarDecl> globals;
    std::vector<ConstDecl> consts;
    std::vector<Block> blocks;
};

// Loads an included file: resolves `name` against the including file, reads it, returns
// false (after reporting) when it cannot. On success sets the file's index and text.
using IncludeLoader = std::function<bool(const std::string& name, Pos at, int& file, std::string& text)>;

// Parses one file's text into the program; includes recurse through `load`.
void ParseFile(Program& program, int file, const std::string& text, CDiagnostics& diag, const IncludeLoader& load);

}  // namespace story
