// SPDX-License-Identifier: MIT
// The disassembler against the assembler: every opcode's text assembles back to its bytes, names stand
// in for the addresses they name, and the reader form reads only the instruction's own bytes.
#include "disasm/disasm.h"

#include "tools/asm/assembler.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace qel::assembler {
namespace {

const std::set<int> UndefinedOpcodes = {0x08, 0x10, 0x18, 0x20, 0x28, 0x30,
                                        0x38, 0xCB, 0xD9, 0xDD, 0xED, 0xFD};

TEST(Disassembler, EveryOpcodeAssemblesBackToItsBytes) {
    const TSymbolTable symbols = {{"BUF", 0x1234}, {"PRSTR", 0xF818}, {"ZERO", 0x0000}};
    const TAddressNames names = NamesByAddress(symbols);
    const std::string definitions = "BUF EQU 1234H\nPRSTR EQU 0F818H\nZERO EQU 0\n";
    const int firstLine = 4; // the line of opcode 0, after the definitions
    const std::vector<std::pair<uint8_t, uint8_t>> operands = {{0x34, 0x12}, {0x00, 0x00}, {0xFF, 0xFF},
                                                               {0xD0, 0x76}, {0x18, 0xF8}, {0x0D, 0xA0}};
    for (auto [low, high] : operands) {
        for (const TAddressNames* table : {static_cast<const TAddressNames*>(nullptr), &names}) {
            // Every opcode on a line of its own, all in one source.
            std::string source = definitions;
            std::vector<std::vector<uint8_t>> expected;
            for (int op = 0; op < 256; ++op) {
                const std::vector<uint8_t> bytes = {uint8_t(op), low, high};
                TDisassembled d = Disassemble(bytes, table);
                SCOPED_TRACE(d.Text);
                EXPECT_EQ(d.Length, InstructionLength(uint8_t(op)));
                EXPECT_EQ(d.Text.starts_with("DB "), UndefinedOpcodes.contains(op)) << "opcode " << op;
                // A word operand with a name shows the name, and nothing else does.
                uint16_t word = uint16_t(low | high << 8);
                for (const auto& [address, name] : names)
                    EXPECT_EQ(d.Text.ends_with(name), table && d.Length == 3 && address == word) << name;
                source += "\t" + d.Text + "\n";
                expected.emplace_back(bytes.begin(), bytes.begin() + d.Length);
            }

            TAssembly a = Assemble(source, "round.asm");
            ASSERT_TRUE(a.Ok()) << FormatError(a.Errors[0]);
            ASSERT_EQ(a.Chunks.size(), 256u);
            for (const TChunk& chunk : a.Chunks) {
                int op = chunk.Line - firstLine;
                auto begin = a.Memory.begin() + chunk.Address;
                EXPECT_EQ(std::vector<uint8_t>(begin, begin + chunk.Size), expected[size_t(op)])
                    << "opcode " << op << " with operand " << int(low) << ", " << int(high);
            }
        }
    }
}

TEST(Disassembler, WritesIntelSyntaxWithNamesForAddresses) {
    const TAddressNames names = {{0xF818, "PRSTR"}, {0x000D, "CR"}, {0x76D0, "SCREEN"}};
    struct TCase {
        std::vector<uint8_t> Bytes;
        const char* Text;
        int Length;
    };
    const TCase cases[] = {
        {{0x00}, "NOP", 1},
        {{0xCD, 0x18, 0xF8}, "CALL PRSTR", 3},
        {{0xDC, 0x18, 0xF8}, "CC PRSTR", 3},
        {{0x21, 0xD0, 0x76}, "LXI H,SCREEN", 3},
        {{0x32, 0xD0, 0x76}, "STA SCREEN", 3},
        {{0xC3, 0x00, 0xF8}, "JMP 0F800H", 3},
        {{0x01, 0x0D, 0x00}, "LXI B,CR", 3},
        {{0x3E, 0x0D}, "MVI A,0DH", 2}, // a byte operand stays a number
        {{0xFE, 0xD0}, "CPI 0D0H", 2},
        {{0xD3, 0xA0}, "OUT 0A0H", 2},
        {{0x7E}, "MOV A,M", 1},
        {{0xF5}, "PUSH PSW", 1},
        {{0x39}, "DAD SP", 1},
        {{0xFF}, "RST 7", 1},
        {{0x08}, "DB 08H", 1},
        {{0xCB, 0x00, 0x00}, "DB 0CBH", 1},
        {{0xCD, 0x18}, "DB 0CDH", 1}, // the bytes end inside the instruction
        {{}, "", 0},
    };
    for (const TCase& c : cases) {
        TDisassembled d = Disassemble(c.Bytes, &names);
        EXPECT_EQ(d.Text, c.Text);
        EXPECT_EQ(d.Length, c.Length) << c.Text;
    }
}

TEST(Disassembler, ReaderFormReadsOnlyTheInstructionAndWrapsAtTheTop) {
    std::vector<uint8_t> memory(0x10000, 0x00);
    memory[0xFFFF] = 0xC3; // JMP 1234H, its operand at 0000 and 0001
    memory[0x0000] = 0x34;
    memory[0x0001] = 0x12;
    memory[0x0002] = 0x76; // HLT
    std::vector<uint16_t> reads;
    TByteReader read = [&](uint16_t address) {
        reads.push_back(address);
        return memory[address];
    };

    TDisassembled jump = Disassemble(0xFFFF, read);
    EXPECT_EQ(jump.Text, "JMP 1234H");
    EXPECT_EQ(reads, (std::vector<uint16_t>{0xFFFF, 0x0000, 0x0001}));

    reads.clear();
    EXPECT_EQ(Disassemble(0x0002, read).Text, "HLT");
    EXPECT_EQ(reads, (std::vector<uint16_t>{0x0002}));
}

} // namespace
} // namespace qel::assembler
