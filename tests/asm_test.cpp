// SPDX-License-Identifier: MIT
// The assembler against the processor: every opcode's encoding and length, small programs that run,
// expressions, the RKP file the tape loader reads, and the errors with their lines.
#include "tools/asm/assembler.h"

#include "core/cpu_tables.h"
#include "machine/run.h"
#include "machine/tape.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <unistd.h>

namespace qel::assembler {
namespace {

// The Intel mnemonic form of an opcode, with 56H for a byte operand and 1234H for a word; empty for
// the twelve undefined opcodes.
std::string MnemonicOf(int op) {
    // The order of these tables is the encoding itself: an entry's index is the value of the
    // opcode's bit field, so entries must not be moved. Index 6 is M, the byte in memory at HL.
    static const char* const R[] = {"B", "C", "D", "E", "H", "L", "M", "A"};
    static const char* const Rp[] = {"B", "D", "H", "SP"};
    // PUSH and POP use the same two-bit pair field as the other instructions, but its value 3
    // means PSW there and not SP.
    static const char* const RpPsw[] = {"B", "D", "H", "PSW"};
    static const char* const Cc[] = {"NZ", "Z", "NC", "C", "PO", "PE", "P", "M"};
    static const char* const Alu[] = {"ADD ", "ADC ", "SUB ", "SBB ", "ANA ", "XRA ", "ORA ", "CMP "};
    static const char* const AluImm[] = {"ADI ", "ACI ", "SUI ", "SBI ", "ANI ", "XRI ", "ORI ", "CPI "};
    // Indexed by bits 3 to 5: the even entries store and the odd ones load.
    static const char* const Load[] = {"STAX B",     "LDAX B",     "STAX D",    "LDAX D",
                                       "SHLD 1234H", "LHLD 1234H", "STA 1234H", "LDA 1234H"};
    static const char* const Rotate[] = {"RLC", "RRC", "RAL", "RAR", "DAA", "CMA", "STC", "CMC"};
    // The empty entries here and in Misc stand for the undefined opcodes D9H and CBH.
    static const char* const Return[] = {"RET", "", "PCHL", "SPHL"};
    static const char* const Misc[] = {"JMP 1234H", "", "OUT 56H", "IN 56H", "XTHL", "XCHG", "DI", "EI"};
    // Splits the opcode into xx yyy zzz, and yyy further into pp q. For example C5H is 11 000 101,
    // so x = 3, y = 0, z = 5, p = 0 and q = 0, which leads to PUSH B.
    int x = op >> 6, y = (op >> 3) & 7, z = op & 7, p = y >> 1, q = y & 1;
    if (x == 0) {
        switch (z) {
        // With y from 1 to 7 this gives seven of the undefined opcodes: 08H, 10H, 18H and so on up
        // to 38H.
        case 0: return y == 0 ? "NOP" : "";
        case 1: return q ? std::string("DAD ") + Rp[p] : std::string("LXI ") + Rp[p] + ",1234H";
        case 2: return Load[y];
        case 3: return std::string(q ? "DCX " : "INX ") + Rp[p];
        case 4: return std::string("INR ") + R[y];
        case 5: return std::string("DCR ") + R[y];
        case 6: return std::string("MVI ") + R[y] + ",56H";
        default: return Rotate[y];
        }
    }
    // By the pattern 76H would be MOV M,M, but the processor uses that code for HLT.
    if (x == 1) return op == 0x76 ? "HLT" : std::string("MOV ") + R[y] + "," + R[z];
    if (x == 2) return Alu[y] + std::string(R[z]);
    switch (z) {
    case 0: return std::string("R") + Cc[y];
    case 1: return q == 0 ? std::string("POP ") + RpPsw[p] : Return[p];
    case 2: return std::string("J") + Cc[y] + " 1234H";
    case 3: return Misc[y];
    case 4: return std::string("C") + Cc[y] + " 1234H";
    // With q set, only p = 0 is defined, which is CALL at CDH; DDH, EDH and FDH are the last three
    // undefined opcodes.
    case 5: return q == 0 ? std::string("PUSH ") + RpPsw[p] : p == 0 ? "CALL 1234H" : "";
    case 6: return AluImm[y] + std::string("56H");
    default: return "RST " + std::to_string(y);
    }
}

std::string Lower(std::string s) {
    // std::tolower is undefined for negative values other than EOF, and a plain char may be
    // negative, hence the cast.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

TEST(Assembler, EncodesEveryOpcodeAsTheProcessorDecodesIt) {
    for (int op = 0; op < 256; ++op) {
        std::string text = MnemonicOf(op);
        SCOPED_TRACE(text);
        // Checks the two tables against each other before anything is assembled: a text is missing
        // exactly where the processor's cycle count is zero.
        EXPECT_EQ(text.empty(), CycleTable[op] == 0) << "opcode " << op; // the undefined ones cost nothing
        if (text.empty()) continue;
        // Jumps and calls get their length here and not from PcAdvanceTable. The mask C7H drops
        // the three condition bits, so C2H matches all eight conditional jumps and C4H all eight
        // conditional calls. For other opcodes the table's value is the number of operand bytes,
        // as 1 + 1 = 2 for MVI.
        bool jumpOrCall = (op & 0xC7) == 0xC2 || (op & 0xC7) == 0xC4 || op == 0xC3 || op == 0xCD;
        size_t length = jumpOrCall ? 3 : 1 + PcAdvanceTable[op];
        std::vector<uint8_t> expected = {uint8_t(op)};
        if (length == 2) expected.push_back(0x56);
        // A word operand is stored low byte first, so 1234H becomes 34 12.
        if (length == 3) expected.insert(expected.end(), {0x34, 0x12});
        for (const std::string& line : {text, Lower(text)}) {
            TAssembly a = Assemble("\t" + line, "op.asm");
            ASSERT_TRUE(a.Ok()) << FormatError(a.Errors[0]);
            auto range = WrittenRange(a);
            ASSERT_TRUE(range);
            EXPECT_EQ(range->first, 0);
            // The range is inclusive, so the size is its last address plus one. Taking the size
            // from what was written lets a superfluous byte show up as a longer vector.
            EXPECT_EQ(ToBinary(a, 0, size_t(range->second) + 1, 0), expected);
        }
    }
}

struct TProgramCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* Name;
    const char* Source; // runs from 0100H until PC reaches DONE
    // Called once PC has reached DONE, with the machine as the program left it and the assembly
    // for looking up addresses by label.
    std::function<void(const TMachine&, const TAssembly&)> Check;
};

const TProgramCase ProgramCases[] = {
    {"LoopSumsOneToTen",
     R"(        ORG 100H
        XRA A
        MVI B,10
loop:   ADD B
        DCR B
        JNZ loop
        STA result
DONE:   NOP
result  DS 1)",
     [](const TMachine& m, const TAssembly& a) {
         // 10 + 9 + ... + 1 = 55, found both in A and in the byte stored at result.
         EXPECT_EQ(m.Cpu.A, 55);
         EXPECT_EQ(m.Ram[a.Symbols.at("result")], 55);
     }},
    {"SubroutineCopiesAString",
     R"(DEST    EQU 3000H
        ORG 100H
        LXI SP,STACK
        LXI H,TEXT
        LXI D,DEST
        CALL COPY
DONE:   JMP DONE
COPY:   PUSH PSW
next:   MOV A,M
        STAX D
        INX H
        INX D
        ORA A
        JNZ next
        POP PSW
        RET
TEXT:   DB "Hi, 'you'", 0
        DS 16
STACK:)",
     [](const TMachine& m, const TAssembly&) {
         // The string is read up to the zero byte that the program copied with it, so a missing
         // terminator would show as extra characters.
         EXPECT_EQ(std::string(reinterpret_cast<const char*>(&m.Ram[0x3000])), "Hi, 'you'");
         // The text has 9 characters and a zero byte. The loop tests for zero after it has copied
         // the byte and moved DE on, so DE ends 10 past the start.
         EXPECT_EQ(m.Cpu.DE, 0x3000 + 10);
     }},
    {"WordsThroughMemory",
     R"(        ORG 100H
        LHLD VALUE
        DAD H
        XCHG
        LXI H,TABLE+2*2
        MOV A,M
        INX H
        MOV H,M
        MOV L,A
        DAD D
        SHLD RESULT
DONE:   NOP
VALUE:  DW 1234H
TABLE:  DW 1, 2, -3
RESULT: DW 0)",
     [](const TMachine& m, const TAssembly& a) {
         auto r = uint16_t(a.Symbols.at("RESULT"));
         // 1234H doubled is 2468H. TABLE+2*2 is the third word, -3, stored as FFFDH, and the
         // 16-bit addition wraps round to 2465H.
         EXPECT_EQ(m.Ram[r] | m.Ram[r + 1] << 8, 0x2468 - 3);
     }},
};

class AssembledProgram : public ::testing::TestWithParam<TProgramCase> {};

TEST_P(AssembledProgram, RunsAsWritten) {
    TAssembly a = Assemble(GetParam().Source, "program.asm");
    ASSERT_TRUE(a.Ok()) << FormatError(a.Errors[0]);
    auto m = std::make_unique<TMachine>();
    // Takes the addresses 0 to D7FFH with zero as filler, so offsets in the image equal addresses
    // in Ram and the copy needs no shift.
    std::vector<uint8_t> image = ToBinary(a, 0, 0xD800, 0);
    std::copy(image.begin(), image.end(), m->Ram.begin());
    m->Cpu.PC = 0x0100;
    uint16_t done = uint16_t(a.Symbols.at("DONE"));
    // Stops before the instruction at DONE runs, so DONE may even be a jump to itself. The step
    // limit turns a runaway program into a failure of the next check instead of an endless loop.
    for (int steps = 0; m->Cpu.PC != done && steps < 10000; ++steps) ExecuteInstruction(*m);
    ASSERT_EQ(m->Cpu.PC, done);
    GetParam().Check(*m, a);
}

INSTANTIATE_TEST_SUITE_P(Programs, AssembledProgram, ::testing::ValuesIn(ProgramCases),
                         [](const auto& test) { return std::string(test.param.Name); });

TEST(Assembler, EvaluatesExpressions) {
    struct TCase {
        const char* Expression;
        // Wider than 16 bits and signed, because a symbol keeps the full value of its expression:
        // NOT 0 is -1 here, not FFFFH.
        int64_t Value;
    };
    // The mixed cases fix the precedence. NOT 1+1 is NOT 2 = -3, so NOT comes after +, yet NOT 1
    // AND 0FFH is (-2) AND 0FFH = 0FEH, so it comes before AND. 2+3 AND 4 is 5 AND 4 = 4. HIGH
    // HERE+1 is 12H + 1 = 13H, while the form in parentheses takes the high byte of 1300H.
    const TCase cases[] = {
        {"0FFH", 255},
        {"0ffh", 255},
        {"0xFF", 255},
        {"1010B", 10},
        {"0b1010", 10},
        {"17Q", 15},
        {"17o", 15},
        {"99D", 99},
        {"'A'", 65},
        {"'AB'", 0x4142},
        {"''''", '\''},
        {"2+3*4", 14},
        {"(2+3)*4", 20},
        {"10/3", 3},
        {"10 MOD 3", 1},
        {"10 % 3", 1},
        {"1 SHL 4", 16},
        {"1<<4", 16},
        {"100H SHR 4", 16},
        {"100H>>4", 16},
        {"1 SHL 2+1", 5}, // * / SHL SHR bind before +
        {"0F0H AND 3CH", 0x30},
        {"0F0H&3CH", 0x30},
        {"0F0H OR 0FH", 0xFF},
        {"0F0H|0FH", 0xFF},
        {"0FFH XOR 0FH", 0xF0},
        {"0FFH^0FH", 0xF0},
        {"2+3 AND 4", 4},
        {"1 OR 2 AND 0", 1},
        {"NOT 0", -1},
        {"~0", -1},
        {"NOT 1+1", -3},
        {"NOT 1 AND 0FFH", 0xFE},
        {"-5+10", 5},
        {"-(2+3)", -5},
        {"HIGH 1234H", 0x12},
        {"LOW 1234H", 0x34},
        {"HIGH -1", 0xFF},
        {"HIGH HERE+1", 0x13}, // HIGH binds tightest
        {"HIGH (HERE+0CCH)", 0x13},
        {"$", 0x1235},
        {"$-HERE", 1},
        {"LATER*2", 14}, // defined further down
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Expression);
        // HERE is at 1234H and its NOP takes one byte, so $ on the line of V is 1235H. LATER
        // follows V, so the case that uses it needs a value that is not yet known when V is first
        // read.
        std::string source = " ORG 1234H\nHERE: NOP\nV EQU " + std::string(c.Expression) + "\nLATER EQU 7\n";
        TAssembly a = Assemble(source, "expr.asm");
        ASSERT_TRUE(a.Ok()) << FormatError(a.Errors[0]);
        // Defined as V and looked up as v, which relies on names being case-insensitive.
        EXPECT_EQ(a.Symbols.at("v"), c.Value);
    }
}

TEST(Assembler, ResolvesForwardReferencesInOrgAndDs) {
    // TOP is 2000H, so BASE is 1F00H, and three reserved bytes put HERE at 1F03H. Both the origin
    // and the size depend on names defined below them, so no address is final on first reading.
    TAssembly a =
        Assemble(" ORG BASE\n DS SIZE\nHERE: NOP\nBASE EQU TOP-100H\nTOP EQU 2000H\nSIZE EQU 3\n", "f.asm");
    ASSERT_TRUE(a.Ok()) << FormatError(a.Errors[0]);
    EXPECT_EQ(a.Symbols.at("HERE"), 0x1F03);
}

TEST(Rkp, ChecksumCarriesIntoTheHighByteExceptAfterTheLastByte) {
    struct TCase {
        std::vector<uint8_t> Data;
        uint16_t Sum;
    };
    // In the last case the first FFH gives B = C = FFH. The second gives C = FEH with a carry, and
    // B = FFH + FFH + 1, which is FFH again in eight bits. The final 01 goes to C alone and makes
    // it FFH. A single byte is also the last one, so B stays 0.
    const TCase cases[] = {
        {{}, 0x0000},
        {{0xFF}, 0x00FF},
        {{0x80, 0x90, 0x05}, 0x1115}, // B = 80 + 90 + carry 1; the last byte only adds to C
        {{0xFF, 0xFF, 0x01}, 0xFFFF},
    };
    for (const TCase& c : cases) EXPECT_EQ(RkpChecksum(c.Data), c.Sum);
}

TEST(Rkp, FileLoadsThroughTheTapeTrap) {
    // The reserved byte at 1001H is a gap in the middle of the program; the file must hold a zero
    // there, as it stores one unbroken block from 1000H to 1003H.
    TAssembly a = Assemble(" ORG 1000H\n DB 80H\n DS 1\n DB 90H, 5", "game.asm");
    ASSERT_TRUE(a.Ok());
    std::vector<uint8_t> rkp = ToRkp(a);
    EXPECT_EQ(rkp,
              (std::vector<uint8_t>{0x10, 0x00, 0x10, 0x03, 0x80, 0x00, 0x90, 0x05, 0x00, 0x00, 0x11, 0x15}));

    auto m = std::make_unique<TMachine>();
    // Starting at the trap address makes RunMachine stop there with TapeLoad, the state in which
    // LoadTapeBlock is then called.
    m->Cpu.PC = TapeLoadTrapAddress;
    ASSERT_EQ(RunMachine(*m, 0).Reason, TStopReason::TapeLoad);
    EXPECT_TRUE(LoadTapeBlock(*m, rkp));
    // After the load HL holds the first address, DE the last one and BC the checksum, matching the
    // fields of the file above.
    EXPECT_EQ(m->Cpu.HL, 0x1000);
    EXPECT_EQ(m->Cpu.DE, 0x1003);
    EXPECT_EQ(m->Cpu.BC, 0x1115);
    EXPECT_EQ(m->Ram[0x1002], 0x90);
}

TEST(Assembler, ReportsErrorsWithTheirLines) {
    struct TCase {
        const char* Source;
        int Line;
        const char* Cause;
    };
    const TCase cases[] = {
        {" NOP\n FOO A", 2, "unknown mnemonic 'FOO'"},
        {" JMP NOWHERE", 1, "undefined label 'NOWHERE'"},
        {"X: NOP\nx: NOP", 2, "duplicate label 'x' (first defined at t.asm:1)"},
        {"A: NOP", 1, "'A' is a reserved word"},
        {" MVI A,300", 1, "value 300 out of range for a byte"},
        {" DB 1\n DB 256", 2, "value 256 out of range"},
        {" DB -129", 1, "value -129 out of range"},
        {" LXI H,10000H", 1, "value 65536 out of range for a word"},
        {" RST 8", 1, "out of range for RST"},
        {" OUT 256", 1, "out of range for a port"},
        {" ORG 0\n NOP\n NOP\n ORG 1\n DB 5", 5, "code overlaps code at 0001H written by t.asm:3"},
        {" ORG 0FFFFH\n LXI H,0", 2, "code runs past 0FFFFH"},
        {" ORG 0\n DS 10000H\n DS 1", 3, "DS runs past 0FFFFH"},
        {"X EQU Y\nY EQU X", 1, "'Y' has no value here: it depends on itself"},
        {" MOV A,SP", 1, "bad operand"},
        {" MOV M,M", 1, "bad operand"},
        {" LDAX H", 1, "bad operand: expected register pair B or D"},
        {" PUSH SP", 1, "bad operand"},
        {" MVI A", 1, "bad operand: expected ','"},
        {" MVI A,B", 1, "bad operand: register 'B'"},
        {" INR A,B", 1, "bad operand"},
        {" DB (1", 1, "missing ')'"},
        {" DB 'abc", 1, "unterminated string"},
        {" DB 12G", 1, "bad number '12G'"},
        {" DB 1/0", 1, "division by zero"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Source);
        TAssembly a = Assemble(c.Source, "t.asm");
        ASSERT_EQ(a.Errors.size(), 1u);
        EXPECT_EQ(a.Errors[0].Line, c.Line);
        EXPECT_NE(a.Errors[0].Cause.find(c.Cause), std::string::npos) << a.Errors[0].Cause;
    }
}

// Bytes that would drive the terminal (ESC, SO, DEL) reach it escaped; a UTF-8 byte-order mark before
// the first line is no part of the source.
TEST(Assembler, ShowsControlBytesEscapedAndSkipsAByteOrderMark) {
    TAssembly a = Assemble(" DB 1\n FOO\x1B[2J\x0E\x7F\n", "t\x1B.asm");
    ASSERT_EQ(a.Errors.size(), 1u);
    EXPECT_EQ(FormatError(a.Errors[0]), "t\\x1B.asm:2:5: error: unexpected character '\\x1B'");
    TAssembly marked = Assemble("\xEF\xBB\xBF ORG 100H\n DB 1\n", "t.asm");
    ASSERT_TRUE(marked.Ok()) << FormatError(marked.Errors[0]);
    EXPECT_EQ(marked.Memory[0x100], 1);
    // Written tells a byte that the program put there from memory that was never touched.
    EXPECT_TRUE(marked.Written[0x100]);
}

TEST(Assembler, LimitsTheNestingOfAnExpression) {
    auto repeat = [](std::string_view text, int times) {
        std::string r;
        for (int i = 0; i < times; ++i) r += text;
        return r;
    };
    struct TCase {
        std::string Expression;
        bool Ok;
    };
    // The limit is 256 levels. The passing cases stay just below it, and 120 pairs of a minus and
    // a parenthesis also show that mixed nesting works. The failing ones lie above it, two of them
    // so far that recursion without a limit could use up the stack.
    const TCase cases[] = {
        {repeat("-(", 120) + "1" + repeat(")", 120), true},
        {repeat("(", 250) + "7" + repeat(")", 250), true},
        {repeat("(", 300) + "7" + repeat(")", 300), false},
        {repeat("(", 20000) + "7" + repeat(")", 20000), false},
        {repeat("-", 50000) + "1", false},
        {repeat("NOT ", 300) + "1", false},
        {repeat("HIGH ", 300) + "1", false},
    };
    for (const TCase& c : cases) {
        // Shortened because some expressions are tens of thousands of characters long.
        SCOPED_TRACE(c.Expression.substr(0, 20));
        TAssembly a = Assemble("V EQU " + c.Expression, "deep.asm");
        if (c.Ok) {
            ASSERT_TRUE(a.Ok()) << FormatError(a.Errors[0]);
            // The innermost number is either 7 or 1, so the digit 7 in the text tells which value
            // to expect. The 120 minus signs cancel each other out.
            EXPECT_EQ(a.Symbols.at("V"), c.Expression.find('7') == std::string::npos ? 1 : 7);
        } else {
            ASSERT_EQ(a.Errors.size(), 1u);
            EXPECT_EQ(FormatError(a.Errors[0]),
                      "deep.asm:1:1: error: expression nests too deep (more than 256 levels)");
        }
    }
}

TEST(Assembler, NamesThePassLimitWhenForwardReferencesNestTooDeep) {
    // V0 EQU V1, V1 EQU V2, ...: each pass settles one more name, from the last.
    auto chain = [](int length) {
        // Builds length + 1 lines, the last of which is the one with a number; every other name
        // waits for the one after it.
        std::string source;
        for (int i = 0; i < length; ++i) {
            std::string n = std::to_string(i);
            source.append("V").append(n).append(" EQU V").append(std::to_string(i + 1)).append("\n");
        }
        return source.append("V").append(std::to_string(length)).append(" EQU 1\n");
    };
    // In a chain of 12, V12 is settled in the first pass and V0 in the thirteenth, which is within
    // the limit of 16. With 30, sixteen passes get no further than V15, so V1 still has no value
    // when V0 asks for it.
    TAssembly settles = Assemble(chain(12), "chain.asm");
    ASSERT_TRUE(settles.Ok()) << FormatError(settles.Errors[0]);
    EXPECT_EQ(settles.Symbols.at("V0"), 1);

    TAssembly a = Assemble(chain(30), "chain.asm");
    ASSERT_FALSE(a.Ok());
    EXPECT_EQ(FormatError(a.Errors[0]),
              "chain.asm:1:8: error: too many passes: 'V1' has no value after 16 passes "
              "(forward references nest too deep)");
}

TEST(Assembler, RefusesRecursiveIncludesAndTooLargeASource) {
    // The recursion runs through two files, from a.inc to b.inc and back, and from b.inc to
    // main.asm. empty.inc is included twice in a row without an error, as it is no longer open the
    // second time. The sources with one big.inc come to about 750 bytes, and another 602 bytes
    // pass the limit of 1000.
    const std::map<std::string, std::string> files = {
        {"main.asm",
         " INCLUDE a.inc\n INCLUDE empty.inc\n INCLUDE empty.inc\n INCLUDE big.inc\n INCLUDE big.inc\n"},
        {"a.inc", " INCLUDE b.inc\n"},
        {"b.inc", " INCLUDE a.inc\n INCLUDE main.asm\n"},
        {"empty.inc", "; nothing\n"},
        {"big.inc", ";" + std::string(600, 'x') + "\n"}, // two of these are more than the limit
    };
    TAssembleOptions options;
    // Replaces the file system: an empty optional means that the file cannot be read. It refers to
    // files, which must therefore outlive options.
    options.ReadFile = [&](const std::string& path) -> std::optional<std::string> {
        auto it = files.find(path);
        return it == files.end() ? std::nullopt : std::optional(it->second);
    };
    options.MaxSourceBytes = 1000;
    TAssembly a = AssembleFile("main.asm", options);
    ASSERT_EQ(a.Errors.size(), 3u);
    EXPECT_EQ(FormatError(a.Errors[0]),
              "b.inc:1:2: error: 'a.inc' includes itself (it is being included already)");
    EXPECT_EQ(FormatError(a.Errors[1]),
              "b.inc:2:2: error: 'main.asm' includes itself (it is being included already)");
    EXPECT_EQ(FormatError(a.Errors[2]),
              "main.asm:5:2: error: the source with its INCLUDE files is too large (more than 1000 bytes)");

    options.MaxSourceLines = 20;
    TAssembly lines = Assemble(std::string(30, '\n'), "lines.asm", options);
    ASSERT_EQ(lines.Errors.size(), 1u);
    EXPECT_EQ(FormatError(lines.Errors[0]),
              "lines.asm:21:1: error: the source is too long (more than 20 lines)");

    // One line of 1001 bytes breaks the byte limit but not the line limit, and shows that text
    // passed in directly is counted like a file.
    TAssembly whole = Assemble(std::string(1001, ';'), "whole.asm", options);
    ASSERT_EQ(whole.Errors.size(), 1u);
    EXPECT_EQ(whole.Errors[0].Cause, "the source with its INCLUDE files is too large (more than 1000 bytes)");
}

TEST(Assembler, KeepsGoingAfterAnErrorAndReportsEveryOne) {
    TAssembly a = Assemble(" ORG 100H\n FOO\n MVI A,300\nL1: JMP L2\n DB 1", "t.asm");
    ASSERT_EQ(a.Errors.size(), 3u);
    EXPECT_EQ(FormatError(a.Errors[0]), "t.asm:2:2: error: unknown mnemonic 'FOO'");
    EXPECT_EQ(a.Errors[1].Line, 3);
    EXPECT_EQ(FormatError(a.Errors[2]), "t.asm:4:9: error: undefined label 'L2'");
    // The unknown mnemonic takes no bytes, while MVI takes its two in spite of the bad value, so
    // L1 is at 102H. Keeping the size stops one mistake from shifting every label after it.
    EXPECT_EQ(a.Symbols.at("L1"), 0x102); // the bad lines keep their size
}

TEST(Assembler, FlagsCodeOutsideTheImage) {
    TAssembly a = Assemble(" ORG 0DFFEH\n DB 1,2,3\n NOP", "rom.asm");
    ASSERT_TRUE(a.Ok());
    std::vector<TAsmError> errors = CheckImageRange(a, 0xE000, 0x2000);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(FormatError(errors[0]),
              "rom.asm:2: error: code at DFFEH-E000H lies outside the image E000H-FFFFH");
}

TEST(Assembler, IncludesFilesAndListsTheirLines) {
    TAssembleOptions options;
    // The reader receives the name already joined to the folder of the including file, so lib.inc
    // arrives as src/lib.inc. For any other path it returns nothing, and the message then has no
    // cause after the file name.
    options.ReadFile = [](const std::string& path) -> std::optional<std::string> {
        if (path == "src/lib.inc") return "PUTC: RET\n BAD\n";
        return std::nullopt;
    };
    TAssembly a =
        Assemble(" ORG 0E000H\n CALL PUTC\n INCLUDE 'lib.inc'\n INCLUDE none.inc", "src/main.asm", options);
    ASSERT_EQ(a.Errors.size(), 2u);
    EXPECT_EQ(FormatError(a.Errors[0]), "src/lib.inc:2:2: error: unknown mnemonic 'BAD'");
    EXPECT_EQ(FormatError(a.Errors[1]), "src/main.asm:4:2: error: cannot read include file 'src/none.inc'");
    // The included file is assembled at the place of its INCLUDE line, right after the three-byte
    // CALL at E000H. The unknown BAD in it does not take away the label before it.
    EXPECT_EQ(a.Symbols.at("PUTC"), 0xE003);
    // The listing already shows the final address E003H, low byte first, although PUTC is defined
    // after the CALL.
    EXPECT_NE(a.Listing.find("    2  E000  CD 03 E0      CALL PUTC\n"), std::string::npos) << a.Listing;
}

} // namespace
} // namespace qel::assembler
