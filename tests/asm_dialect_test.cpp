// SPDX-License-Identifier: MIT
// The classic dialects: a corpus of sources in the styles of CP/M's ASM, MAC, Microsoft's M80 and Intel's
// ASM80 against bytes worked out by hand, then macros, repeats and conditionals case by case, what is
// refused and why, and what the listing, the line map, Intel HEX and the symbol file show of them.
#include "disasm/symbols.h"
#include "tools/asm/assembler.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

namespace qel::assembler {
namespace {

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// An .expect file: "AAAA: XX XX ..." rows, ';' comments; every byte the source writes and no other.
std::map<uint16_t, uint8_t> ReadExpected(const std::string& path) {
    std::map<uint16_t, uint8_t> bytes;
    std::istringstream in(ReadText(path));
    std::string line;
    while (std::getline(in, line)) {
        line = line.substr(0, line.find(';'));
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        auto address = uint16_t(std::stoul(line.substr(0, colon), nullptr, 16));
        std::istringstream row(line.substr(colon + 1));
        std::string hex;
        while (row >> hex) bytes[address++] = uint8_t(std::stoul(hex, nullptr, 16));
    }
    return bytes;
}

std::map<uint16_t, uint8_t> WrittenBytes(const TAssembly& a) {
    std::map<uint16_t, uint8_t> bytes;
    for (uint32_t i = 0; i < 0x10000; ++i)
        if (a.Written[i]) bytes[uint16_t(i)] = a.Memory[i];
    return bytes;
}

TEST(Dialects, EachStyleOfTheCorpusAssemblesUnchangedToTheBytesWorkedOutByHand) {
    for (const char* name : {"cpm_asm.asm", "mac.asm", "m80.mac", "asm80.asm", "exer.mac"}) {
        SCOPED_TRACE(name);
        std::string path = std::string(QEL_ASM_CORPUS) + "/" + name;
        TAssembly a = AssembleFile(path);
        ASSERT_TRUE(a.Ok()) << FormatError(a.Errors[0]);
        EXPECT_TRUE(a.Warnings.empty()) << FormatWarning(a.Warnings[0]);
        std::string expect = path.substr(0, path.rfind('.')) + ".expect";
        std::map<uint16_t, uint8_t> expected = ReadExpected(expect);
        ASSERT_FALSE(expected.empty()) << expect;
        EXPECT_EQ(WrittenBytes(a), expected);
    }
}

// Sources of a few lines and the bytes they give from 0.
TEST(Dialects, MacrosRepeatsAndConditionalsExpandAsWritten) {
    struct TCase {
        const char* Source;
        std::vector<uint8_t> Bytes;
    };
    const TCase cases[] = {
        // IF/ELSE/ENDIF nest; a skipped branch's own IFs do not disturb the nesting.
        {" IF 1\n IF 0\n DB 1\n ELSE\n DB 2\n ENDIF\n ELSE\n IF 1\n DB 3\n ENDIF\n ENDIF", {2}},
        {" IF 0\n IF 1\n DB 1\n ELSE\n DB 2\n ENDIF\n DB 3\n ELSE\n DB 4\n ENDIF", {4}},
        {" IFE 0\n DB 1\n ENDIF\n IFT 0\n DB 2\n ENDIF\n IFF 5\n DB 3\n ENDIF", {1}},
        {"X EQU 1\n IFDEF X\n DB 1\n ENDIF\n IFNDEF X\n DB 2\n ENDIF\n IFNDEF Y\n DB 3\n ENDIF", {1, 3}},
        // SET may be given again; a forward reference would see the last pass's value, so IF uses what is
        // set above it.
        {"N SET 0\n REPT 4\nN SET N+1\n IF N MOD 2\n DB N\n ENDIF\n ENDM", {1, 3}},
        {"N DEFL 5\nN DEFL N*2\n DB N", {10}},
        // Macro arguments: <...> keeps commas, a missing one is empty, NUL tests for it.
        {"MM MACRO A,B\n IF NUL B\n DB A\n ELSE\n DB A,B\n ENDIF\n ENDM\n MM 1\n MM 2,3\n MM <4,5>",
         {1, 2, 3, 4, 5}},
        {"MM MACRO X\n DB '&X', X&0H\n ENDM\n MM 7", {'7', 0x70}},
        // LOCAL gives each expansion its own label; a macro calls another and defines one.
        {"LL MACRO\n LOCAL T\nT: JMP T\n ENDM\n LL\n LL", {0xC3, 0, 0, 0xC3, 3, 0}},
        {"IN2 MACRO\n DB 9\n ENDM\nOUT2 MACRO\n IN2\n DB 8\n ENDM\n OUT2", {9, 8}},
        {"DEF MACRO\nNEW MACRO\n DB 6\n ENDM\n ENDM\n DEF\n NEW", {6}},
        // EXITM leaves the expansion and the conditionals opened in it; REPT 0 gives nothing.
        {"MM MACRO\n REPT 5\n DB 1\n IF 1\n EXITM\n ENDIF\n ENDM\n DB 2\n ENDM\n MM", {1, 2}},
        {" REPT 0\n DB 1\n ENDM\n REPT 2\n REPT 2\n DB 7\n ENDM\n ENDM", {7, 7, 7, 7}},
        {" IRP X,<1,,3>\n DB X+0\n ENDM\n IRPC C,<A B>\n DB '&C'\n ENDM", {1, 0, 3, 'A', ' ', 'B'}},
        // A recursive macro stops itself through a conditional.
        {"N SET 3\nDOWN MACRO\n DB N\nN SET N-1\n IF N\n DOWN\n ENDIF\n ENDM\n DOWN", {3, 2, 1}},
        // Statements joined by '!' (not in quotes or comments), '*' comment lines, the colon label of an
        // instruction's name, and a register as a number or a name through EQU.
        {" DB 1 ! DB '!' ; ! DB 3\n* comment ! DB 4\nnop: NOP ! JMP nop", {1, '!', 0, 0xC3, 2, 0}},
        {"REGA EQU 7\n MOV REGA,B\n MOV A,0+7\n INR 2*3\n PUSH 2+2\n LXI 6,0",
         {0x78, 0x7F, 0x34, 0xE5, 0x31, 0, 0}},
        {" DB $1F,%11,7 % 4,0x10,0b1\n DB ($+1)", {0x1F, 3, 3, 0x10, 1, 6}},
        {"FALSE EQU 0\nTRUE EQU NOT FALSE\n DB TRUE AND 0FFH, NOT TRUE, HIGH (NOT 0)", {0xFF, 0, 0xFF}},
        {"A$B EQU 1\n DB AB, A$B\nGO: NOP\n.x: NOP\nON: NOP\n.x: DW GO.x, .x", {1, 1, 0, 0, 0, 3, 0, 5, 0}},
        {"TOP: DS 2,0AAH\n DW TOP", {0xAA, 0xAA, 0, 0}},
        // $ in an IF after '!' is that statement's address; a label on an IF line is defined.
        {" DB 1 ! IF $ EQ 1\n DB 2\n ENDIF\nHERE: IF 1\n DW HERE\n ENDIF", {1, 2, 2, 0}},
        // M80's .RADIX (its operand always decimal; in 16, B and D are digits), .COMMENT blocks, and
        // IF1 and IF2, both true since every pass reads the whole source; CP/M's $ between digits.
        {" .RADIX 16\n DB 10, 1B, 0DH, 11Q\n .RADIX 10\n DB 10, 1111$0000B", {0x10, 0x1B, 0x0D, 9, 10, 0xF0}},
        {" .COMMENT *\n DB 1\n*\n DB 2\n .COMMENT /one line/\n DB 3", {2, 3}},
        {" IF1\n DB 1\n ENDIF\n IF2\n DB 2\n ENDIF", {1, 2}},
        // In the first column a directive's name before a mnemonic is a label; alone it is the directive.
        {"SPACE DB ' '\nTITLE Q\nENTRY JMP SPACE\n PUBLIC ENTRY", {' ', 0xC3, 0, 0}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Source);
        TAssembly a = Assemble(c.Source, "m.asm");
        ASSERT_TRUE(a.Ok()) << FormatError(a.Errors[0]);
        std::map<uint16_t, uint8_t> expected;
        for (size_t i = 0; i < c.Bytes.size(); ++i) expected[uint16_t(i)] = c.Bytes[i];
        EXPECT_EQ(WrittenBytes(a), expected);
    }
}

TEST(Dialects, RefusesWhatCannotHoldWithItsReason) {
    struct TCase {
        const char* Source;
        int Line;
        int Column;
        const char* Cause;
    };
    const TCase cases[] = {
        {" IF LATER\n DB 1\n ENDIF\nLATER EQU 1", 1, 5,
         "'LATER' is defined further down; a condition or count needs values known where it stands"},
        {" IF NOWHERE\n ENDIF", 1, 5, "'NOWHERE' is undefined"},
        {" REPT COUNT\n ENDM\nCOUNT EQU 2", 1, 7, "'COUNT' is defined further down"},
        {" ENDIF", 1, 2, "ENDIF without IF"},
        {" NOP\n ELSE", 2, 2, "ELSE without IF"},
        {" IF 1\n ELSE\n ELSE\n ENDIF", 3, 2, "ELSE without IF"},
        {" NOP\n IF 1\n DB 1", 2, 0, "IF without ENDIF"},
        {"MM MACRO\n DB 1", 1, 0, "MACRO without ENDM"},
        {" ENDM", 1, 2, "ENDM without MACRO, REPT, IRP or IRPC"},
        {" EXITM", 1, 2, "EXITM outside a macro or repeat"},
        {" LOCAL X", 1, 2, "LOCAL outside a macro"},
        {"MOV MACRO\n ENDM", 1, 1, "'MOV' is a reserved word and cannot name a macro"},
        {"MM MACRO X\n ENDM\n MM 1,2", 3, 2, "too many arguments for the macro 'MM' (it takes 1)"},
        {"MM MACRO\n MM\n ENDM\n MM", 2, 2, "macros and repeats nest too deep (more than 64 levels)"},
        {"MM MACRO\n REPT 1\n MM\n ENDM\n ENDM\n MM", 3, 2, "macros and repeats nest too deep"},
        {" REPT 70000\n ENDM", 1, 2, "REPT count 70000 out of range (0..65535)"},
        {"X EQU 1\nX SET 2", 2, 1, "duplicate label 'X'"},
        {"Y SET 1\nY EQU 2", 2, 1, "duplicate label 'Y'"},
        {" DB Z\nZ SET 1", 1, 5, "'Z' is used before its first SET"},
        {" EXTRN PUTC", 1, 2, "EXTRN: qel-asm makes one absolute image, with nothing to link"},
        {" DSEG", 1, 2, "DSEG: qel-asm makes one absolute image: place data with ORG"},
        {" .Z80", 1, 2, ".Z80: qel-asm assembles 8080 code only"},
        {" .RADIX 12", 1, 2, ".RADIX 12: the radix is 2, 8, 10 or 16"},
        {" MOV A,8", 1, 8, "bad operand: register number 8"},
        {" LXI 3,0", 1, 6, "bad operand: expected register pair B, D, H or SP (0, 2, 4 or 6)"},
        {" IRP\n ENDM", 1, 2, "IRP needs a parameter and a list"},
        {" DB 1 ! FOO", 1, 9, "unknown mnemonic 'FOO'"},
        {"AND: NOP", 1, 1, "'AND' is a reserved word"},
        {" DB 1,  256", 1, 9, "value 256 out of range for a byte"}, // the column of the value
        {" X: JMP 10000H", 1, 9, "value 65536 out of range for a word"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Source);
        TAssembly a = Assemble(c.Source, "e.asm");
        ASSERT_FALSE(a.Errors.empty());
        EXPECT_EQ(a.Errors[0].Line, c.Line);
        EXPECT_EQ(a.Errors[0].Column, c.Column);
        EXPECT_NE(a.Errors[0].Cause.find(c.Cause), std::string::npos) << a.Errors[0].Cause;
    }
    TAssembly warned = Assemble(" CSEG\n NOP", "w.asm");
    ASSERT_TRUE(warned.Ok());
    ASSERT_EQ(warned.Warnings.size(), 1u);
    EXPECT_EQ(FormatWarning(warned.Warnings[0]),
              "w.asm:1:2: warning: CSEG is taken as ASEG: the code stays where ORG put it");
}

// Every pass meets each expansion alike, and an endless one stops at the limit of lines a pass may take.
TEST(Dialects, BoundsExpansionsAndErrors) {
    TAssembleOptions options;
    options.MaxExpandedLines = 10000;
    TAssembly endless = Assemble(" REPT 65535\n REPT 65535\nX SET 0\n ENDM\n ENDM", "big.asm", options);
    ASSERT_FALSE(endless.Ok());
    // A recursion that calls itself twice at each level stops at the first level too deep, not after
    // 2^64 calls.
    TAssembly fans = Assemble("MM MACRO\n MM\n MM\n ENDM\n MM", "fan.asm");
    ASSERT_EQ(fans.Errors.size(), 1u);
    EXPECT_EQ(FormatError(endless.Errors[0]),
              "big.asm:3: error: macro and repeat expansions give more than 10000 lines");

    std::string bad;
    for (int i = 0; i < 500; ++i) bad += " FOO\n";
    TAssembly many = Assemble(bad, "many.asm");
    ASSERT_EQ(many.Errors.size(), MaxErrors + 1);
    EXPECT_EQ(FormatError(many.Errors.back()), "many.asm:101: error: too many errors; stopping here");
}

TEST(Dialects, ListingShowsEachExpansionAndTheMapNamesTheMacrosOwnLines) {
    TAssembly a = Assemble(" ORG 10H\nTWICE MACRO V\n DB V\n DB V+1\n ENDM\n TWICE 5\n NOP ! NOP", "l.asm");
    ASSERT_TRUE(a.Ok()) << FormatError(a.Errors[0]);
    EXPECT_NE(a.Listing.find("    6  0010                TWICE 5\n"
                             "    3+ 0010  05            DB 5\n"
                             "    4+ 0011  06            DB 5+1\n"
                             "    7  0012  00 00         NOP ! NOP\n"),
              std::string::npos)
        << a.Listing;
    EXPECT_EQ(FormatLineMap(a), "QEL line map 1\n"
                                "0010 0010 3 l.asm\n"
                                "0011 0011 4 l.asm\n"
                                "0012 0013 7 l.asm\n");
}

TEST(Dialects, IntelHexCarriesTheBytesInRecordsAndTheEntryInTheLastOne) {
    std::string source = " ORG 100H\n DB 1,2,3\n ORG 200H\n DS 17,0EEH\n END 100H";
    TAssembly a = Assemble(source, "h.asm");
    ASSERT_TRUE(a.Ok());
    EXPECT_EQ(ToIntelHex(a), ":03010000010203F6\n"
                             ":10020000EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE0E\n"
                             ":01021000EEFF\n"
                             ":00010001FE\n");
}

// Labels, $ and what is made of them are addresses; every other EQU and SET is a number, marked in the
// symbol file and never shown in place of an address.
TEST(Dialects, SymbolFileMarksNumbersApartFromAddresses) {
    TAssembly a = Assemble("COUNT EQU 3\n ORG 3\nSTART: NOP\nHERE EQU $\nNEXT EQU START+1\nN SET 2", "s.asm");
    ASSERT_TRUE(a.Ok());
    EXPECT_EQ(a.Constants, (TNameSet{"COUNT", "N"}));
    std::string text = FormatSymbolFile(a.Symbols, "s.asm", &a.Constants);
    EXPECT_EQ(text, "; symbols of s.asm: NAME HEXADDR, by address; EQU marks a number\n"
                    "N 0002 EQU\n"
                    "COUNT 0003 EQU\n"
                    "START 0003\n"
                    "HERE 0004\n"
                    "NEXT 0004\n");
    TSymbolTable read;
    TNameSet numbers;
    std::string error;
    ASSERT_TRUE(ParseSymbolFile(text, "s.sym", read, error, &numbers)) << error;
    EXPECT_EQ(read, a.Symbols);
    EXPECT_EQ(numbers, a.Constants);
    EXPECT_EQ(NamesByAddress(read, &numbers), (TAddressNames{{3, "START"}, {4, "HERE"}}));
    // A file of the old form, without markers, reads as addresses.
    ASSERT_TRUE(ParseSymbolFile("COUNT 0003\n", "old.sym", read, error, &numbers));
    EXPECT_TRUE(numbers.empty());
}

} // namespace
} // namespace qel::assembler
