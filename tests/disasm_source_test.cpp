// SPDX-License-Identifier: MIT
// qel-disasm's source: the examples and the monitor ROM turned into source assemble back to the very same
// bytes, with the symbol file's names and generated labels; what is not reached as code stays DB.
#include "tools/disasm/source.h"

#include "resources/resources.h"
#include "tools/asm/assembler.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace qel::assembler {
namespace {

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The source assembled: the bytes from the image's first address, as many as the image has.
std::vector<uint8_t> Reassembled(const std::string& source, const TImage& image) {
    TAssembly a = Assemble(source, "back.asm");
    EXPECT_TRUE(a.Ok()) << FormatError(a.Errors[0]) << "\n" << source.substr(0, 2000);
    EXPECT_EQ(WrittenRange(a), std::make_pair(image.Origin, uint16_t(image.Origin + image.Bytes.size() - 1)));
    return ToBinary(a, image.Origin, image.Bytes.size(), 0);
}

TEST(DisasmSource, TheExamplesAndTheRomComeBackByteForByte) {
    for (const char* name : {"hello", "keys", "snake", "testcard", "tones"}) {
        SCOPED_TRACE(name);
        std::string base = std::string(QEL_EXAMPLES_DIR) + "/" + name;
        std::string error;
        std::optional<TImage> image = ImageFromRkp(ReadBytes(base + ".rkp"), error);
        ASSERT_TRUE(image) << error;
        TSymbolTable table;
        TNameSet constants;
        ASSERT_TRUE(LoadSymbolFile(base + ".sym", table, error, &constants)) << error;
        for (bool named : {false, true}) {
            TDisasmOptions options;
            if (named) options.Names = NamesByAddress(table, &constants);
            std::string source = DisassembleToSource(*image, options);
            EXPECT_EQ(Reassembled(source, *image), image->Bytes);
            // The monitor's entry points are numbers of machine.inc (EQU), so they stay numbers.
            EXPECT_NE(source.find("CALL 0F8"), std::string::npos);
            if (named) {
                EXPECT_NE(source.find("\n" + options.Names.begin()->second + ":"), std::string::npos);
            }
        }
    }
    std::span<const uint8_t> rom = RomResource();
    TImage image{0xE000, std::vector<uint8_t>(rom.begin(), rom.end())};
    TDisasmOptions options;
    options.Entries = {0xF800, 0xF803, 0xF809, 0xF818}; // the monitor's entry points
    std::string source = DisassembleToSource(image, options);
    EXPECT_EQ(Reassembled(source, image), image.Bytes);
}

// Any bytes at all, at any address up to the top of memory, with names anywhere: code that jumps into
// its own instructions, opcodes cut off by the image's end, the twelve undefined opcodes.
TEST(DisasmSource, AnyImageComesBackByteForByte) {
    uint32_t lcg = 12345;
    auto next = [&lcg] { return lcg = lcg * 1664525u + 1013904223u; };
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        TImage image;
        image.Bytes.resize(1 + next() % 300);
        image.Origin = uint16_t(round % 7 == 0 ? 0x10000 - image.Bytes.size() : next() % 0xFE00);
        for (uint8_t& b : image.Bytes) b = uint8_t(next() >> 24);
        TDisasmOptions options;
        options.Entries = {uint16_t(image.Origin + next() % image.Bytes.size())};
        for (const char* name : {"N0", "N1", "N2", "N3", "N4"})
            options.Names.emplace(uint16_t(image.Origin + next() % 400), name);
        std::string source = DisassembleToSource(image, options);
        ASSERT_EQ(Reassembled(source, image), image.Bytes) << source;
    }
}

TEST(DisasmSource, LabelsTheTargetsAndKeepsDataAfterAJumpAsBytes) {
    TAssembly a = Assemble(" ORG 100H\n JMP GO\n DB 'HI',0\nGO: CALL SUB\n JNZ GO\n RST 1\nSUB: LDA 2000H\n "
                           "LHLD GO+1\n RET\n DB 0C3H",
                           "t.asm");
    ASSERT_TRUE(a.Ok());
    TImage image{0x100, ToBinary(a, 0x100, 0x15, 0)};
    TDisasmOptions options;
    options.Title = "t.bin";
    options.Names = {{0x010D, "SUB"}, {0x2000, "BUF"}, {0x0107, "MID"}}; // MID lies inside the CALL
    EXPECT_EQ(DisassembleToSource(image, options),
              "; t.bin: disassembled by qel-disasm; qel-asm gives back its bytes\n"
              "        MID EQU 0107H\n"
              "        BUF EQU 2000H\n"
              "        ORG 0100H\n"
              "        JMP L0106\n"
              "        DB 48H,49H,00H\n"
              "L0106:  CALL SUB\n"
              "        JNZ L0106\n"
              "        RST 1\n"
              "SUB:    LDA BUF\n"
              "        LHLD MID\n"
              "        RET\n"
              "        DB 0C3H\n"
              "        END\n");
}

TEST(DisasmSource, RefusesAnRkpFileThatDoesNotHoldItsBlock) {
    struct TCase {
        std::vector<uint8_t> File;
        const char* Error;
    };
    const TCase cases[] = {
        {{0x01, 0x00}, "too short for an RKP file (2 bytes)"},
        {{0x01, 0x00, 0x00, 0xFF}, "its last address 00FFH lies before its first 0100H"},
        {{0x01, 0x00, 0x01, 0x02, 0xAA}, "it holds 1 of the 3 bytes its addresses give"},
    };
    for (const TCase& c : cases) {
        std::string error;
        EXPECT_FALSE(ImageFromRkp(c.File, error));
        EXPECT_EQ(error, c.Error);
    }
}

} // namespace
} // namespace qel::assembler
