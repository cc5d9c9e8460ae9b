// SPDX-License-Identifier: MIT
// The machine's sound recorded by the headless runner (--wav) from small programs, assembled here and
// loaded from tape by a tiny ROM that jumps straight into the tape-load trap and then into the block.
#include "hosts/headless/headless.h"
#include "shell/sound/synth.h"
#include "tests/support/sound_analysis.h"
#include "tests/support/temp_dir.h"
#include "tools/asm/assembler.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace qel::test {
namespace {

namespace fs = std::filesystem;

// Joins pieces of source text (GCC 12 warns wrongly about chains of operator+ on strings).
std::string Cat(std::initializer_list<std::string_view> pieces) {
    std::string text;
    for (std::string_view p : pieces) text += p;
    return text;
}

// 0xE000: JMP 0xFB6F; 0xFB6F: NOP NOP NOP; PCHL (runs the block just loaded, from 0).
fs::path TinyRom(const TTempDir& temp) {
    std::vector<uint8_t> rom(8192, 0xFF);
    rom[0x0000] = 0xC3, rom[0x0001] = 0x6F, rom[0x0002] = 0xFB;
    rom[0x1B6F] = rom[0x1B70] = rom[0x1B71] = 0x00;
    rom[0x1B72] = 0xE9;
    return temp.Write("rom.bin", rom);
}

// The program's sound over `seconds` of emulated time. Every program sits at 0 behind a stack set up
// for it (10 cycles), and has a RET at the beep address, so that CALL BEEP sounds the beep and returns.
std::vector<int16_t> Record(const TTempDir& temp, const std::string& source, double seconds,
                            const std::string& name = "sound.wav") {
    assembler::TAssembly a = assembler::Assemble(
        Cat({"BEEP EQU 0551H\n LXI SP,7000H\n", source, "\n ORG BEEP\n RET\n"}), "program.asm");
    for (const auto& e : a.Errors) ADD_FAILURE() << assembler::FormatError(e);
    THeadlessOptions options;
    options.RomPath = TinyRom(temp).string();
    options.Tapes = {temp.Write("program.rkp", assembler::ToRkp(a)).string()};
    options.RunSeconds = seconds - KeyStartSeconds; // the run starts with the key script's pause
    options.Wav = (temp / name).string();
    THeadlessResult r = RunHeadless(options);
    EXPECT_EQ(r.ExitStatus, 0);
    std::optional<std::vector<int16_t>> samples = ReadWavFile(options.Wav, SampleRate);
    EXPECT_TRUE(samples.has_value());
    return samples.value_or(std::vector<int16_t>{});
}

// A delay of 24 x count + 10 cycles (LXI 10; DCX 5, MOV 5, ORA 4, JNZ 10 per round).
std::string Delay(int count) {
    static int n = 0;
    std::string label = Cat({"D", std::to_string(n++)});
    return Cat(
        {" LXI D,", std::to_string(count), "\n", label, ": DCX D\n MOV A,D\n ORA E\n JNZ ", label, "\n"});
}

class SoundWavTest : public ::testing::Test {
  protected:
    TTempDir Temp;
};

// EI and DI in a timed loop: the tone's period is the loop's cycle count, 32 + 30 x N.
TEST_F(SoundWavTest, SpeakerToneHasTheFrequencyOfTheLoopsCycleCosts) {
    for (int n : {10, 50, 200}) {
        SCOPED_TRACE(testing::Message() << "N = " << n);
        std::string loop = Cat({"N EQU ", std::to_string(n), R"(
LOOP:   EI              ; 4
        MVI B,N         ; 7
UP:     DCR B           ; 5
        JNZ UP          ; 10
        DI              ; 4
        MVI B,N         ; 7
LO:     DCR B           ; 5
        JNZ LO          ; 10
        JMP LOOP        ; 10
)"});
        std::vector<int16_t> s = Record(Temp, loop, 1.0);
        ASSERT_GE(s.size(), size_t(SampleRate * 0.9));
        double expected = EmulatedClockRate / double(32 + 30 * n);
        EXPECT_NEAR(ToneFrequency(s, SampleRate / 10, s.size()) * SampleRate, expected, expected * 0.01);
        EXPECT_GT(PeakMagnitude(s, SampleRate / 10, s.size()), 5000);
    }
}

// Ten beeps 0.3 s apart (one round of the loop: 17 + 10 for the call, 24 x 20000 + 10 of delay, 5 + 10
// for the count): ten bursts of 0.1 s, each at the emulated moment of its fetch.
TEST_F(SoundWavTest, TenBeepsAreTenBurstsAtTheirMoments) {
    std::string program =
        Cat({" MVI C,10\nAGAIN: CALL BEEP\n", Delay(20000), " DCR C\n JNZ AGAIN\nHALT: JMP HALT\n"});
    std::vector<int16_t> s = Record(Temp, program, 3.5);
    std::vector<TBurst> bursts = FindBursts(s, 1000, SampleRate / 100);
    ASSERT_EQ(bursts.size(), 10u);
    const double round = (17 + 10 + 24 * 20000 + 10 + 5 + 10) / double(EmulatedClockRate);
    // The first fetch comes a few dozen cycles after start-up (the ROM's jump and the tape load).
    for (size_t i = 0; i < bursts.size(); ++i) {
        EXPECT_NEAR(bursts[i].StartSeconds(SampleRate), double(i) * round, 0.002) << "burst " << i;
        EXPECT_NEAR(bursts[i].Seconds(SampleRate), BeepSeconds, 0.005) << "burst " << i;
    }
}

TEST_F(SoundWavTest, ABeepDuringABeepMakesOneLongerBurst) {
    std::string program = Cat({" CALL BEEP\n", Delay(3333), " CALL BEEP\nHALT: JMP HALT\n"}); // 0.05 s apart
    std::vector<int16_t> s = Record(Temp, program, 1.0);
    std::vector<TBurst> bursts = FindBursts(s, 1000, SampleRate / 100);
    ASSERT_EQ(bursts.size(), 1u);
    EXPECT_NEAR(bursts[0].Seconds(SampleRate), 0.05 + BeepSeconds, 0.005);
}

// INTE held high or low, or left high after a tone: silence, with no offset.
TEST_F(SoundWavTest, ConstantInteIsSilence) {
    struct TCase {
        const char* Name;
        std::string Program;
    };
    for (const TCase& c :
         {TCase{"held high", " EI\nHALT: JMP HALT\n"}, TCase{"held low", " DI\nHALT: JMP HALT\n"},
          TCase{"high after a tone", Cat({" MVI C,200\nT: EI\n", Delay(20), " DI\n", Delay(20),
                                          " DCR C\n JNZ T\n EI\nHALT: JMP HALT\n"})}}) {
        SCOPED_TRACE(c.Name);
        std::vector<int16_t> s = Record(Temp, c.Program, 1.0);
        ASSERT_GE(s.size(), size_t(SampleRate * 0.9));
        EXPECT_EQ(PeakMagnitude(s, SampleRate / 2, s.size()), 0);
    }
}

// The same run gives the same file, byte for byte.
TEST_F(SoundWavTest, TheRecordingIsDeterministic) {
    std::string program = Cat({"LOOP: CALL BEEP\n EI\n", Delay(777), " DI\n", Delay(555), " JMP LOOP\n"});
    EXPECT_EQ(Record(Temp, program, 0.6, "a.wav"), Record(Temp, program, 0.6, "b.wav"));
    auto bytes = [&](const char* name) {
        std::ifstream in(Temp / name, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(bytes("a.wav"), bytes("b.wav"));
}

TEST_F(SoundWavTest, ABadPathIsAClearErrorWithStatusTwo) {
    THeadlessOptions options;
    options.Wav = (Temp / "missing" / "sound.wav").string();
    options.RunSeconds = 0.1;
    THeadlessResult r = RunHeadless(options);
    EXPECT_EQ(r.ExitStatus, 2);
    ASSERT_FALSE(r.Errors.empty());
    EXPECT_NE(r.Errors[0].find(options.Wav), std::string::npos) << r.Errors[0];
    EXPECT_FALSE(fs::exists(Temp / "missing"));
}

} // namespace
} // namespace qel::test
