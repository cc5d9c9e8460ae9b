// SPDX-License-Identifier: MIT
// What the assembler's passes share: the source as read, the symbols, the macros, the open conditionals
// and expansions, and the place of the statement being assembled.
#pragma once

#include "tools/asm/assembler.h"
#include "tools/asm/lexer.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qel::assembler {

constexpr int MaxLayoutPasses = 16;
constexpr int MaxIncludeDepth = 16;
constexpr int MaxNesting = 256;          // parentheses and unary operators in one expression
constexpr size_t MaxExpansionDepth = 64; // macros and repeats within one another

struct TLine {
    int File = 0;
    int Number = 0;
    std::string Text;
    bool Include = false; // an INCLUDE line: its file's lines follow it
    std::string Error;    // the line cannot be taken in (an INCLUDE that cannot be read, a source too long)
};

struct TSource {
    std::vector<std::string> Files;
    std::vector<TLine> Lines;
    size_t Bytes = 0;                 // the text of every file taken in so far
    std::vector<std::string> Nesting; // the files being read, outermost first, as IncludeKey gives them
    bool Full = false;                // the line limit is reached: no further line is taken in
};

enum class TSymbolKind { Label, Equ, Set };

struct TSymbol {
    std::string Name; // as first written (a local label with its global label before it)
    int64_t Value = 0;
    bool Known = false;
    bool Address = false; // a label, $, or a value made of one (an address rather than a number)
    TSymbolKind Kind = TSymbolKind::Label;
    int Pass = -1; // the pass that last defined it
    int File = 0, Line = 0;
};

// A line of a macro or repeat body, as it was written.
struct TBodyLine {
    int File = 0;
    int Number = 0;
    std::string Text;
};
using TBody = std::shared_ptr<const std::vector<TBodyLine>>;

struct TMacro {
    std::vector<std::string> Params; // in upper case
    TBody Body;
};

// A body being read up to its ENDM.
struct TCollect {
    std::string Word; // MACRO, REPT, IRP or IRPC
    std::string Name; // the macro's name
    std::vector<std::string> Params;
    std::vector<std::string> Values; // IRP/IRPC: what the parameter takes in turn
    int64_t Count = 0;               // REPT
    int Depth = 1;                   // MACRO, REPT, IRP and IRPC inside, not yet closed
    int File = 0, Line = 0;          // where it began
    std::vector<TBodyLine> Lines;
};

// An expansion being assembled: a macro call, or the rounds of a REPT, IRP or IRPC.
struct TFrame {
    TBody Body;
    size_t Next = 0;
    std::vector<std::pair<std::string, std::string>> Values; // parameter (upper case) to text
    std::string Param;                                       // IRP/IRPC: the parameter
    std::vector<std::string> Rounds;                         // its values, one a round
    int64_t RoundsLeft = 0;                                  // rounds after this one
    size_t Round = 0;
    size_t Conditionals = 0; // conditionals open when it began
};

struct TConditional {
    bool Active = false; // the lines of the current branch are assembled
    bool Done = false;   // a branch was taken (or the whole is skipped): ELSE takes nothing
    bool Else = false;
    int File = 0, Line = 0;
};

// Where the statement being assembled stands.
struct TPlace {
    int File = 0;
    int Line = 0;
    size_t Column = 0; // where the statement's text starts in its line, 0-based
    size_t Start = 0;  // its first character that is no blank
    bool Expanded = false;
};

struct TContext {
    TSource Source;
    TAssembleOptions Options;
    std::unordered_map<std::string, TSymbol> Symbols; // by upper-case name
    std::map<std::string, TMacro> Macros;             // by upper-case name
    std::optional<TCollect> Collect;
    std::vector<TFrame> Frames;
    std::vector<TConditional> Conditionals;
    size_t SourceNext = 0; // the next line of Source
    size_t ExpandedLines = 0;
    int LocalCount = 0;     // LOCAL names made so far: ??0001, ??0002, ...
    std::string LastGlobal; // the label the local labels (.name) belong to
    int Pass = 0;
    bool Final = false;
    bool Unsettled = false;   // a layout pass met an unknown or changed value
    bool Changed = false;     // a symbol's value differs from the previous pass's
    bool OutOfPasses = false; // the layout passes ended at their limit with values still changing
    bool Ended = false;
    bool Overflowed = false; // an expansion ran into a limit: no more layout passes
    int Radix = 10;          // .RADIX: how a number without a suffix reads
    char CommentEnd = 0;     // inside a .COMMENT block: the character that ends it
    uint32_t Pc = 0;
    uint32_t LineStart = 0; // $: the address at the start of the statement
    TPlace Place;
    std::vector<std::pair<std::string, int>> LineErrors; // cause and 1-based column (0: none)
    std::vector<std::pair<std::string, int>> LineWarnings;
    TAssembly* Out = nullptr;
    std::vector<int32_t> Owner; // final pass: the chunk that wrote each address
};

std::string Where(const TContext& ctx, int file, int line);
void AddLineError(TContext& ctx, std::string cause, long column = -1);
void AddLineWarning(TContext& ctx, std::string cause);
bool IsSkipping(const TContext& ctx);

// Statements (statement.cpp).
const struct TMnemonic* FindMnemonic(std::string_view upper);
bool IsDirective(std::string_view upper);
bool IsReservedName(std::string_view upper);
std::string SymbolKey(const TContext& ctx, std::string_view name);

struct THead {
    std::string Label; // as written; empty when none
    size_t LabelColumn = 0;
    std::string Word; // the mnemonic or directive, upper case; empty when none
    size_t WordColumn = 0;
    size_t RestColumn = 0; // where the operands start
};
THead ScanHead(const TContext& ctx, std::string_view text);

struct TStatementResult {
    std::vector<uint8_t> Bytes;
    std::optional<int64_t> ListedValue; // EQU: the value the listing shows in place of an address
};
// Assembles one ordinary statement (an instruction or a data, symbol or layout directive).
TStatementResult RunStatement(TContext& ctx, const THead& head, std::string_view text);
// The value of an expression that decides which lines are assembled (IF, REPT): every name must be
// defined above it.
std::optional<int64_t> FixedValue(TContext& ctx, std::string_view text, size_t base);
void DefineLabel(TContext& ctx, const std::string& name, size_t column);
bool IsDefinedHere(const TContext& ctx, std::string_view name);

// Reading the source (source.cpp).
struct TUserFile {
    std::optional<std::string> Text;
    std::string Error; // e.g. "is a directory"
    bool TooLarge = false;
};
TUserFile ReadSource(const std::string& path, const TAssembleOptions& options, size_t maxBytes);
std::string SourceTooLarge(size_t maxBytes);
// "cannot read ...", with the reason where there is one.
std::string CannotRead(const std::string& what, const TUserFile& file, size_t maxBytes);
// Splits the text into lines and puts the lines of every INCLUDE file after the INCLUDE line.
void AddFile(TSource& source, std::string_view text, const std::string& fileName,
             const TAssembleOptions& options);

} // namespace qel::assembler
