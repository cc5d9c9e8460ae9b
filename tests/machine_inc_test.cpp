// SPDX-License-Identifier: MIT
// resources/machine.inc, the machine as the ROM and the programs know it, read by our own assembler and
// held against machine/memory_map.h, the machine as the emulator knows it, and against the ROM built
// from it.
#include "machine/machine.h"
#include "resources/resources.h"
#include "tools/asm/assembler.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

namespace qel::test {
namespace {

namespace as = qel::assembler;

const as::TAssembly& MachineInc() {
    static const as::TAssembly assembly = as::AssembleFile(QEL_MACHINE_INC);
    return assembly;
}

int64_t Value(const std::string& name) {
    const auto& symbols = MachineInc().Symbols;
    auto it = symbols.find(name);
    EXPECT_NE(it, symbols.end()) << name << " is not in machine.inc";
    return it == symbols.end() ? -1 : it->second;
}

TEST(MachineInc, AssemblesToNamesAlone) {
    ASSERT_TRUE(MachineInc().Ok()) << as::FormatError(MachineInc().Errors.front());
    EXPECT_FALSE(as::WrittenRange(MachineInc())) << "machine.inc places bytes";
}

TEST(MachineInc, AgreesWithTheHeader) {
    const struct {
        const char* Name;
        int64_t Header;
    } pairs[] = {
        {"RAMEND", RamEnd},
        {"WRTEND", WritableEnd},
        {"IOPAGES", DevicePagesStart},
        {"CRTPAGE", CrtPage},
        {"KBDPAGE", KeyboardPage},
        {"ROMSTART", RomStart},
        {"RESETADR", ResetAddress},
        {"BEEPADR", BeepAddress},
        {"LOADTRAP", TapeLoadTrapAddress},
        {"SAVETRAP", TapeSaveTrapAddress},
        {"VIDEO", VideoStart},
        {"COLS", ScreenColumns},
        {"ROWS", ScreenRows},
    };
    for (const auto& p : pairs) EXPECT_EQ(Value(p.Name), p.Header) << p.Name;
}

// The ROM is assembled with machine.inc, so its fixed places are where the include says they are.
TEST(MachineInc, TheRomStandsWhereTheIncludeSays) {
    std::span<const uint8_t> rom = RomResource();
    auto at = [&](int64_t address) { return rom[size_t(address - RomStart)]; };
    const char* const entries[] = {"MON_COLD",    "MON_WAITKEY", "MON_TAPEIN", "MON_CONOUT", "MON_TAPEOUT",
                                   "MON_CONOUT2", "MON_KEYST",   "MON_PRHEX",  "MON_PRSTR",  "MON_GETKEY",
                                   "MON_GETCUR",  "MON_GETCHR",  "MON_RDBLK",  "MON_WRBLK",  "MON_CHKSUM",
                                   "MON_DSPINI",  "MON_GETTOP",  "MON_SETTOP"};
    for (size_t i = 0; i < std::size(entries); ++i) {
        EXPECT_EQ(Value(entries[i]), 0xF800 + 3 * int64_t(i)) << entries[i];
        EXPECT_EQ(at(Value(entries[i])), 0xC3) << entries[i] << " is no JMP";
    }
    // The tape loader's three NOPs; the saver's MVI A,0FFH and the NOP at the trap.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(at(TapeLoadTrapAddress + i), 0x00);
    EXPECT_EQ(at(TapeSaveTrapAddress - 2), 0x3E);
    EXPECT_EQ(at(TapeSaveTrapAddress - 1), 0xFF);
    EXPECT_EQ(at(TapeSaveTrapAddress), 0x00);
}

} // namespace
} // namespace qel::test
