// SPDX-License-Identifier: MIT
// The assembler's words: the tokens of an operand field, the label and mnemonic that open a statement,
// the statements of one line (split at `!`), macro arguments, and a macro body's parameters replaced.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qel::assembler {

// An error that stops the statement; everything that raises one depends on the text only, so every
// pass stops the statement at the same place. Column is 0-based in the line, or -1 for the statement.
struct TSyntaxError {
    std::string Cause;
    long Column = -1;
};

enum class TKind { Ident, Number, String, Op, End };

struct TToken {
    TKind Kind = TKind::End;
    std::string Text; // the identifier as written ($ left out), the number's text, the string, the operator
    std::string Key;  // an identifier in upper case
    int64_t Value = 0;
    size_t Column = 0; // 0-based, in the line
};

std::string Upper(std::string_view s);
std::string_view Trim(std::string_view s);
bool IsIdentStart(char c);
bool IsIdentChar(char c);

// 0FFH, 0xFF, $FF, 1010B, 0b1010, %1010, 17Q, 17O, 99D, 99 (a `$` between digits is left out). radix
// (.RADIX: 2, 8, 10 or 16) reads a number without a suffix; in radix 16, B and D are digits.
int64_t ParseNumber(std::string_view raw, int radix = 10);

// The tokens of text, whose first character stands in column `base` of its line; a ';' ends them.
std::vector<TToken> Lex(std::string_view text, size_t base = 0, int radix = 10);

// The name that starts at pos (a letter, _, ?, @ or a '.' of a local label or a directive, then those
// and digits; a `$` between its characters is left out; GLOBAL.local names a local label from outside),
// and where it ends; empty when none starts there.
std::pair<std::string, size_t> ScanName(std::string_view text, size_t pos);

// The statements of a line: split at each `!` outside quotes and before a ';' comment, each with the
// column it starts at.
std::vector<std::pair<size_t, std::string_view>> SplitStatements(std::string_view line);

// Macro arguments: separated by commas; <...> (nesting) keeps commas and spaces and is taken without its
// brackets; a quoted string is kept with its quotes; a ';' outside them ends the list.
std::vector<std::string> SplitArguments(std::string_view text);

// The text with each parameter name (a whole name, outside quotes unless joined by '&') replaced by its
// value; an '&' that joins a parameter to the text beside it is dropped. Names are compared in upper case.
std::string Substitute(std::string_view text, const std::vector<std::pair<std::string, std::string>>& values);

} // namespace qel::assembler
