// SPDX-License-Identifier: MIT
// Symbol files: what the assembler's table becomes as text, what a reader accepts and refuses, and which
// file goes with a program.
#include "disasm/symbols.h"

#include "tools/asm/assembler.h"

#include <gtest/gtest.h>

namespace qel::assembler {
namespace {

TEST(SymbolFile, HoldsTheAddressesOfTheProgramByAddressAndReadsBackAsItsTable) {
    // LXI and CALL take three bytes each, so start, Zed and TEXT are at 0100H, 0103H and 0106H.
    // ALSO shares the address of start, which tests the order of equal addresses.
    TAssembly a = Assemble(R"(CR      EQU 0DH
BIG     EQU 12345H
MINUS   EQU -1
        ORG 100H
start:  LXI H,TEXT
Zed:    CALL PRINT
TEXT:   DB 'HI',0
PRINT   EQU 0F818H
ALSO    EQU start
)",
                           "p.asm");
    ASSERT_TRUE(a.Ok()) << FormatError(a.Errors[0]);
    std::string text = FormatSymbolFile(a.Symbols, "p.asm");
    // Equal addresses are ordered by name, so ALSO comes before start, and names keep the case
    // they were written in. BIG and MINUS are left out because they do not fit in 16 bits.
    EXPECT_EQ(text, "; symbols of p.asm: NAME HEXADDR, by address\n"
                    "CR 000D\n"
                    "ALSO 0100\n"
                    "start 0100\n"
                    "Zed 0103\n"
                    "TEXT 0106\n"
                    "PRINT F818\n");

    TSymbolTable addresses; // the values that can be addresses: not BIG, not MINUS
    for (const auto& [name, value] : a.Symbols)
        if (value >= 0 && value <= 0xFFFF) addresses.emplace(name, value);
    // Exactly two names must be dropped; this guards the filter above before its result is used as
    // the expected table.
    ASSERT_EQ(addresses.size(), a.Symbols.size() - 2);
    TSymbolTable read;
    std::string error;
    ASSERT_TRUE(ParseSymbolFile(text, "p.sym", read, error)) << error;
    EXPECT_EQ(read, addresses);

    TAddressNames names = NamesByAddress(read); // where two names share an address, the first by name
    EXPECT_EQ(names.at(0x0100), "ALSO");
    EXPECT_EQ(names.at(0xF818), "PRINT");
}

TEST(SymbolFile, ReadsBlankLinesCommentsAndLooseSpacing) {
    // The text mixes CRLF and LF line ends, tabs and spaces, both comment signs, and addresses
    // with or without a leading zero and an H. Its last line has no newline and must still be
    // read.
    const std::string text = "# written by hand\r\n"
                             "\r\n"
                             "  PRSTR   0F818H   ; the print routine\r\n"
                             "\tbuf\t12ab\n"
                             "   \n"
                             "x 0 # zero\n"
                             "@tmp ffff";
    TSymbolTable read;
    std::string error;
    ASSERT_TRUE(ParseSymbolFile(text, "hand.sym", read, error)) << error;
    EXPECT_EQ(read, (TSymbolTable{{"PRSTR", 0xF818}, {"buf", 0x12AB}, {"x", 0}, {"@tmp", 0xFFFF}}));
    EXPECT_EQ(read.at("BUF"), 0x12AB); // names are case-insensitive
}

TEST(SymbolFile, RefusesAMalformedLineWithItsNumberAndKeepsTheTable) {
    struct TCase {
        const char* Text;
        const char* Error;
    };
    const TCase cases[] = {
        {"A 0100\nPRSTR\n", "t.sym:2: expected NAME HEXADDR [EQU], found 'PRSTR'"},
        {"PRSTR F818 extra", "t.sym:1: expected NAME HEXADDR"},
        {"PRSTR EQU F818", "t.sym:1: expected NAME HEXADDR"},
        {"1ABC F818", "t.sym:1: '1ABC' is not a name"},
        {"PR-STR F818", "t.sym:1: 'PR-STR' is not a name"},
        {"PRSTR G818", "t.sym:1: 'G818' is not a hex address (0..FFFF)"},
        {"PRSTR 10000", "t.sym:1: '10000' is not a hex address"},
        {"PRSTR -1", "t.sym:1: '-1' is not a hex address"},
        {"PRSTR H", "t.sym:1: 'H' is not a hex address"},
        {"PRSTR F818\n\nprstr 0100", "t.sym:3: 'prstr' is defined twice"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        // Each case starts with a fresh table. The first and last cases have a valid line before
        // the bad one, so a reader that stored names as it went would leave them behind and fail.
        TSymbolTable table = {{"KEEP", 1}};
        std::string error;
        EXPECT_FALSE(ParseSymbolFile(c.Text, "t.sym", table, error));
        EXPECT_TRUE(error.starts_with(c.Error)) << error;
        EXPECT_EQ(table, (TSymbolTable{{"KEEP", 1}}));
    }
}

TEST(SymbolFile, LiesBesideTheProgramWithTheSameName) {
    struct TCase {
        const char* Program;
        const char* Symbols;
    };
    // Only the extension of the last path part is replaced, whatever its case: the dot in the
    // folder a.b does not count, x.tar.rkp keeps .tar, and a name without an extension gets .sym
    // added.
    const TCase cases[] = {
        {"GAME.rkp", "GAME.sym"},           {"games/snake.rkp", "games/snake.sym"},
        {"/a.b/GAME.RKP", "/a.b/GAME.sym"}, {"games/GAME", "games/GAME.sym"},
        {"x.tar.rkp", "x.tar.sym"},
    };
    for (const TCase& c : cases) EXPECT_EQ(SymbolFileFor(c.Program), c.Symbols);
}

} // namespace
} // namespace qel::assembler
