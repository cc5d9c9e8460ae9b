// SPDX-License-Identifier: MIT
// The headless runner end to end, with a tiny ROM that jumps straight into the tape-load trap and then
// into the loaded block, and the key-script syntax.
#include "hosts/headless/headless.h"
#include "shell/headless_options.h"
#include "shell/key_script.h"
#include "shell/snapshot.h"
#include "tests/support/cpm.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace qel::test {
namespace {

namespace fs = std::filesystem;

// 0xE000: JMP 0xFB6F; 0xFB6F: NOP NOP NOP; PCHL (runs the block just loaded).
fs::path TinyRom(const TTempDir& temp) {
    std::vector<uint8_t> rom(8192, 0xFF);
    rom[0x0000] = 0xC3, rom[0x0001] = 0x6F, rom[0x0002] = 0xFB;
    rom[0x1B6F] = rom[0x1B70] = rom[0x1B71] = 0x00;
    rom[0x1B72] = 0xE9;
    return temp.Write("rom.bin", rom);
}

// Starts the display, writes "HI", then shows the row bits of keyboard column 4 as a digit whenever a key
// there is down.
fs::path ProgramRkp(const TTempDir& temp) {
    std::vector<uint8_t> code = {
        0x3E, 0x00, 0x32, 0x01, 0xD8, // Reset
        0x3E, 0x4D, 0x32, 0x00, 0xD8, 0x3E, 0x1D, 0x32, 0x00, 0xD8, 0x3E, 0x99, 0x32,
        0x00, 0xD8, 0x3E, 0xD9, 0x32, 0x00, 0xD8, 0x3E, 0x27, 0x32, 0x01, 0xD8, // Start Display
        0x3E, 'H',  0x32, 0xD0, 0x76, 0x3E, 'I',  0x32, 0xD1, 0x76,             // "HI"
        0x3E, 0xEF, 0x32, 0x00, 0xD9,                                           // loop: select column 4
        0x3A, 0x01, 0xD9, 0x2F, 0xB7, 0xCA, 0x28, 0x00, // rows, inverted; none down: again
        0xC6, 0x30, 0x32, 0xD2, 0x76, 0xC3, 0x28, 0x00, // show as a digit
    };
    std::vector<uint8_t> file = {0x00, 0x00, 0x00, uint8_t(code.size() - 1)};
    file.insert(file.end(), code.begin(), code.end());
    file.insert(file.end(), 4, 0);
    return temp.Write("program.rkp", file);
}

class HeadlessTest : public ::testing::Test {
  protected:
    TTempDir Temp;
    THeadlessOptions Options;
    void SetUp() override {
        Options.RomPath = TinyRom(Temp).string();
        Options.Tapes = {ProgramRkp(Temp).string()};
        Options.RunSeconds = 0.5;
    }
};

TEST_F(HeadlessTest, RunsTheTapeProgramWithScriptedKeys) {
    Options.Keys = "A";
    THeadlessResult r = RunHeadless(Options);
    EXPECT_EQ(r.ExitStatus, 0);
    EXPECT_EQ(r.Screen.substr(0, r.Screen.find('\n')), "HI2"); // A is column 4, row 1
    EXPECT_EQ(std::count(r.Screen.begin(), r.Screen.end(), '\n'), 30);
}

TEST_F(HeadlessTest, UntilStopsEarlyOrReportsFailure) {
    Options.Until = "HI";
    THeadlessResult found = RunHeadless(Options);
    EXPECT_EQ(found.ExitStatus, 0);
    EXPECT_LT(found.Ticks, 20);
    Options.Until = "BYE";
    EXPECT_EQ(RunHeadless(Options).ExitStatus, 1);
}

TEST_F(HeadlessTest, SameArgumentsGiveTheSameFrame) {
    Options.Keys = "A<wait 100ms>";
    Options.Screenshot = (Temp / "one.png").string();
    RunHeadless(Options);
    Options.Screenshot = (Temp / "two.png").string();
    RunHeadless(Options);
    std::vector<uint8_t> one = ReadFileBytes(Temp / "one.png"), two = ReadFileBytes(Temp / "two.png");
    ASSERT_GT(one.size(), 8u);
    EXPECT_EQ(one[1], 'P'); // a PNG file
    EXPECT_EQ(one, two);
}

TEST_F(HeadlessTest, BadImagesAreClearErrors) {
    Options.RomPath = "/nonexistent/qel/rom.bin";
    THeadlessResult missing = RunHeadless(Options);
    EXPECT_EQ(missing.ExitStatus, 2);
    ASSERT_FALSE(missing.Errors.empty());
    EXPECT_NE(missing.Errors[0].find("/nonexistent/qel/rom.bin"), std::string::npos);
    Options.RomPath = Temp.Write("short.bin", std::vector<uint8_t>(100)).string();
    EXPECT_EQ(RunHeadless(Options).ExitStatus, 2);
    Options.RomPath = "";
    EXPECT_EQ(RunHeadless(Options).ExitStatus, 2); // an empty name is no way to ask for the built-in image
    Options.RomPath.reset();
    Options.FontPath = Temp.Path().string();
    EXPECT_EQ(RunHeadless(Options).ExitStatus, 2);
}

TEST(HeadlessArgs, ParsesAndRejects) {
    THeadlessOptions o;
    std::string error;
    EXPECT_TRUE(ParseHeadlessArgs(
        {"--tape", "a.rkp", "--tape", "b.rkp", "--run", "3", "--speed", "2", "--text"}, o, error));
    EXPECT_EQ(o.Tapes, (std::vector<std::string>{"a.rkp", "b.rkp"}));
    EXPECT_EQ(o.RunSeconds, 3.0);
    EXPECT_EQ(o.Speed, 2.0);
    EXPECT_TRUE(o.Text);
    // Numbers must be finite and in range: --speed from 0.1 to 1000, --run from 0.
    for (std::vector<std::string> bad : {std::vector<std::string>{"--run"},
                                         {"--run", "x"},
                                         {"--run", "nan"},
                                         {"--run", "inf"},
                                         {"--run", "-1"},
                                         {"--run", "1e300"},
                                         {"--run", "2 "},
                                         {"--speed", "0"},
                                         {"--speed", "nan"},
                                         {"--speed", "inf"},
                                         {"--speed", "-1"},
                                         {"--speed", "1e30"},
                                         {"--speed", "134218"},
                                         {"--speed", ""},
                                         {"--bogus"}}) {
        THeadlessOptions fresh;
        EXPECT_FALSE(ParseHeadlessArgs(bad, fresh, error)) << bad[0];
    }
}

TEST(KeyScript, TimesKeysWaitsHoldsAndOverlaps) {
    constexpr int64_t Ms = 1'000'000;
    TKeyScript s;
    std::string error;
    ASSERT_TRUE(ParseKeyScript("a,<Enter><wait 100ms><hold Right 1s>-<pace 30ms 10ms>ab<down b><wait 5ms>"
                               "<up b><wait 20ms><down 0x41><up A>",
                               200 * Ms, s, error))
        << error;
    struct TExpect {
        int64_t Ms;
        uint8_t Key;
        bool Down;
    };
    const int64_t step = DefaultStepNs / Ms, hold = DefaultHoldNs / Ms;
    const int64_t right = 200 + 3 * step + 100, minus = right + 1000 + DefaultGapNs / Ms;
    const int64_t ab = minus + step;
    std::vector<TExpect> expected = {
        {200, 0x41, true},
        {200 + hold, 0x41, false},
        {200 + step, 0xBC, true}, // comma
        {200 + step + hold, 0xBC, false},
        {200 + 2 * step, 0x0D, true},
        {200 + 2 * step + hold, 0x0D, false},
        {right, 0x27, true},
        {right + 1000, 0x27, false},
        {minus, 0x3D, true}, // '-' sits at the matrix position of code 0x3D
        {minus + hold, 0x3D, false},
        {ab, 0x41, true},      // a held 30 ms, b down 10 ms after it: they overlap
        {ab + 10, 0x42, true}, // b typed again while down: released first, then down again
        {ab + 20, 0x42, false},
        {ab + 20, 0x42, true},
        {ab + 25, 0x42, false},
        {ab + 30, 0x41, false},
        {ab + 45, 0x41, true},
        {ab + 45, 0x41, false}, // an <up> right after its <down> comes 1 ns after it
    };
    ASSERT_EQ(s.Keys.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(s.Keys[i].TimeNs, expected[i].Ms * Ms + (i + 1 == expected.size())) << i;
        EXPECT_EQ(s.Keys[i].VirtualKey, expected[i].Key) << i;
        EXPECT_EQ(s.Keys[i].Down, expected[i].Down) << i;
    }
    for (const char* bad :
         {"<bogus>", "<wait>", "<hold A>", "~", "<Enter", "<wait 1e300s>", "<wait nans>", "<wait infms>",
          "<wait -1s>", "<hold A 1e300s>", "<down A B>", "<up bogus>", "<pace 10ms>", "<pace 10ms x>"})
        EXPECT_FALSE(ParseKeyScript(bad, 0, s, error)) << bad;
    // A character no key types is named whole, at its place counted in characters; a byte that is no
    // character, or a control character, in hex.
    struct TCase {
        const char* Script;
        const char* Says;
    } cases[] = {
        {"AB\xC3\xA9", "no key types '\xC3\xA9' at position 3"},
        {"\xD0\x96X", "no key types '\xD0\x96' at position 1"},
        {"\xE2\x82\xAC", "no key types '\xE2\x82\xAC' at position 1"},
        {"\xF0\x9F\x98\x80", "no key types '\xF0\x9F\x98\x80' at position 1"},
        {"\xC3\xA9\xC3", "no key types '\xC3\xA9' at position 1"},
        {"A\xC3", "no key types '\\xC3' at position 2"},
        {"A\xC3Z", "no key types '\\xC3' at position 2"},
        {"\xFF", "no key types '\\xFF' at position 1"},
        {"A\tB", "no key types '\\x09' at position 2"},
    };
    for (const TCase& c : cases) {
        EXPECT_FALSE(ParseKeyScript(c.Script, 0, s, error)) << c.Says;
        EXPECT_EQ(error, std::string("key script: ") + c.Says);
    }
}

} // namespace
} // namespace qel::test

namespace qel::test {
namespace {

std::vector<uint8_t> Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A snapshot's machine and pacing without the session's block.
std::vector<uint8_t> MachineOf(const std::vector<uint8_t>& snapshot) {
    auto m = std::make_unique<TMachine>();
    TPacing pacing;
    std::string error;
    EXPECT_TRUE(DecodeSnapshot(snapshot, *m, pacing, error)) << error;
    return EncodeSnapshot(*m, pacing);
}

// A recorded run of the monitor (typed keys, a game loaded from tape, a beep) replays to the same screen,
// samples and final state, byte for byte.
TEST(HeadlessMovie, ReplayIsTheRunByteForByte) {
    TTempDir temp;
    THeadlessOptions run;
    run.Tapes = {ProgramRkp(temp).string()};
    run.Keys = "D 0,1F<Enter>I<Enter><wait 1s>G<Enter><wait 500ms>4";
    run.RunSeconds = 1;
    run.Record = (temp.Path() / "run.qelmov").string();
    run.Wav = (temp.Path() / "run.wav").string();
    run.SaveState = (temp.Path() / "run.qelsnap").string();
    run.Screenshot = (temp.Path() / "run.png").string();
    THeadlessResult recorded = RunHeadless(run);
    ASSERT_EQ(recorded.ExitStatus, 0) << (recorded.Errors.empty() ? "" : recorded.Errors[0]);

    THeadlessOptions replay;
    replay.Replay = run.Record;
    replay.Wav = (temp.Path() / "replay.wav").string();
    replay.SaveState = (temp.Path() / "replay.qelsnap").string();
    replay.Screenshot = (temp.Path() / "replay.png").string();
    THeadlessResult replayed = RunHeadless(replay);
    ASSERT_EQ(replayed.ExitStatus, 0) << (replayed.Errors.empty() ? "" : replayed.Errors[0]);
    EXPECT_EQ(replayed.Screen, recorded.Screen);
    EXPECT_EQ(replayed.Ticks, recorded.Ticks);
    for (const char* file : {"wav", "png"})
        EXPECT_EQ(Bytes(temp.Path() / ("replay." + std::string(file))),
                  Bytes(temp.Path() / ("run." + std::string(file))))
            << file;
    // The machine and its pacing byte for byte; the session's own run state differs, as it should: the
    // run still holds the keys its script has yet to type, the replay plays only what the movie holds.
    EXPECT_EQ(MachineOf(Bytes(temp.Path() / "replay.qelsnap")),
              MachineOf(Bytes(temp.Path() / "run.qelsnap")));

    // Options that the movie holds are refused with it.
    THeadlessOptions both;
    std::string error;
    EXPECT_FALSE(ParseHeadlessArgs({"--replay", "m.qelmov", "--keys", "A"}, both, error));
}

// Reverse debugging from a key script: one instruction back, and the last write of a screen byte.
TEST(HeadlessMovie, ScriptStepsBackAndFindsTheLastWrite) {
    THeadlessOptions options;
    options.Keys = "<wait 600ms><back 1><last-write 76D0>";
    options.RunSeconds = 0.1;
    THeadlessResult r = RunHeadless(options);
    EXPECT_EQ(r.ExitStatus, 0);
    EXPECT_NE(r.Report.find("back 1: instruction "), std::string::npos) << r.Report;
    EXPECT_NE(r.Report.find("last write of 76D0: "), std::string::npos) << r.Report;
}

} // namespace
} // namespace qel::test
