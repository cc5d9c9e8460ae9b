// SPDX-License-Identifier: MIT
// Snapshots: a saved and loaded run goes on exactly as one run would; every field comes back; a bad file
// is refused with its message and changes nothing; the file is read without blocking and written whole.
#include "shell/crc32.h"
#include "hosts/headless/headless.h"
#include "shell/snapshot.h"
#include "tests/support/cpm.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <tuple>

namespace qel::test {
namespace {

namespace fs = std::filesystem;

// Run lengths in whole ticks: a half tick more keeps the conversion to ticks clear of rounding.
double Seconds(int ticks) { return (ticks + 0.5) * double(TickNs) * 1e-9; }

struct TRunEnd {
    std::vector<uint8_t> Snapshot, Frame;
    std::string Screen;
    int64_t Ticks = 0;
};

TRunEnd RunAndSave(THeadlessOptions options, const fs::path& saveTo) {
    TRunEnd end;
    options.SaveState = saveTo.string();
    options.Inspect = [&](const TMachine& m) {
        end.Frame.assign(m.ScreenBitmap.begin(), m.ScreenBitmap.end());
    };
    THeadlessResult r = RunHeadless(options);
    EXPECT_EQ(r.ExitStatus, 0) << (r.Errors.empty() ? "" : r.Errors[0]);
    end.Snapshot = ReadFileBytes(saveTo);
    end.Screen = r.Screen;
    end.Ticks = r.Ticks;
    return end;
}

// The monitor runs 3 s and is saved; loaded, it is told to dump memory and runs on. The end (machine,
// pacing, frame) equals one run of the same length with the same keys at the same moments.
TEST(Snapshot, ASavedAndLoadedRunEndsAsOneRunWould) {
    for (double speed : {1.0, 13.7}) {
        TTempDir temp;
        const int firstTicks = 150, startTicks = int(KeyStartSeconds * 1e9) / int(TickNs);
        THeadlessOptions first;
        first.Speed = speed;
        first.RunSeconds = Seconds(firstTicks - startTicks);
        TRunEnd saved = RunAndSave(first, temp / "a.snap");
        ASSERT_EQ(saved.Ticks, firstTicks);

        THeadlessOptions second;
        second.LoadState = (temp / "a.snap").string();
        second.Keys = "D 0,3F<Enter>";
        second.RunSeconds = Seconds(75);
        TRunEnd split = RunAndSave(second, temp / "b.snap");

        THeadlessOptions whole;
        whole.Speed = speed;
        whole.Keys = "<wait 3s>D 0,3F<Enter>";
        whole.RunSeconds = Seconds(75);
        TRunEnd one = RunAndSave(whole, temp / "c.snap");

        ASSERT_EQ(saved.Ticks + split.Ticks, one.Ticks) << speed;
        EXPECT_NE(one.Screen.find("0000"), std::string::npos) << one.Screen;
        EXPECT_EQ(split.Screen, one.Screen) << speed;
        EXPECT_TRUE(split.Frame == one.Frame) << speed;
        EXPECT_TRUE(split.Snapshot == one.Snapshot) << speed; // processor, memory, devices and pacing
    }
}

// A machine and pacing with every field set to something of its own.
void Fill(TMachine& m, TPacing& p, uint8_t base) {
    TCpuState& c = m.Cpu;
    c.A = uint8_t(base + 1), c.B = uint8_t(base + 2), c.C = uint8_t(base + 3), c.D = uint8_t(base + 4);
    c.E = uint8_t(base + 5), c.H = uint8_t(base + 6), c.L = uint8_t(base + 7);
    c.SP = uint16_t(0x1234 + base), c.PC = uint16_t(0xF00D - base);
    UnpackFlags(c, 0x91), c.INTE = 1; // S, AC and CY set
    m.TotalCycles = 0xFFFFFF00u + base;
    m.FrameCounter = 77777u + base;
    m.TrapServed = true;
    m.Crt = {0x27, 4, 1, 78, 30, 10, 9, 2, 5, 6, true, false, true, false, true};
    for (int i = 0; i < 8; ++i) m.Keyboard.KeyMatrix[i] = uint8_t(base * i);
    m.Keyboard.KeyColumnSelect = uint8_t(0xEF ^ base);
    for (size_t i = 0; i < m.Ram.size(); ++i) m.Ram[i] = uint8_t(i * 31 + base);
    for (size_t i = 0; i < m.RomImage.size(); ++i) m.RomImage[i] = uint8_t(i * 7 + base);
    for (size_t i = 0; i < m.FontImage.size(); ++i) m.FontImage[i] = uint8_t(i * 13 + base);
    p.SpeedFactor = 2.5 + base;
    p.Cycles = (uint64_t(1) << 40) + base;
    p.OriginCycles = p.Cycles - 10'000'000 - base; // the clock's target 3 s on is a little ahead
    p.OriginNs = -int64_t(3'000'000'000) - base;
}

TEST(Snapshot, EveryFieldComesBack) {
    auto a = std::make_unique<TMachine>(), b = std::make_unique<TMachine>();
    TPacing pa, pb;
    Fill(*a, pa, 3);
    TMachineListener listener;
    b->Listener = &listener;
    pb.DiagnosticsVisible = true;
    std::string error;
    ASSERT_TRUE(DecodeSnapshot(EncodeSnapshot(*a, pa), *b, pb, error)) << error;
    const TCpuState &x = a->Cpu, &y = b->Cpu;
    EXPECT_EQ(std::tie(x.A, x.B, x.C, x.D, x.E, x.H, x.L, x.SP, x.PC, x.INTE),
              std::tie(y.A, y.B, y.C, y.D, y.E, y.H, y.L, y.SP, y.PC, y.INTE));
    EXPECT_EQ(PackFlags(x), PackFlags(y));
    EXPECT_EQ(a->TotalCycles, b->TotalCycles);
    EXPECT_EQ(a->FrameCounter, b->FrameCounter);
    EXPECT_EQ(a->TrapServed, b->TrapServed);
    const TCrtState &s = a->Crt, &t = b->Crt;
    EXPECT_EQ(std::tie(s.CrtCommand, s.CrtParameterCount, s.CrtReadCount, s.CharsPerRow, s.RowsPerFrame,
                       s.LinesPerRow, s.UnderlinePlacement, s.CursorFormat, s.CursorColumn, s.CursorRow,
                       s.InterruptEnable, s.InterruptRequest, s.LightPen, s.ImproperCommand, s.VideoEnable),
              std::tie(t.CrtCommand, t.CrtParameterCount, t.CrtReadCount, t.CharsPerRow, t.RowsPerFrame,
                       t.LinesPerRow, t.UnderlinePlacement, t.CursorFormat, t.CursorColumn, t.CursorRow,
                       t.InterruptEnable, t.InterruptRequest, t.LightPen, t.ImproperCommand, t.VideoEnable));
    EXPECT_EQ(a->Keyboard.KeyMatrix, b->Keyboard.KeyMatrix);
    EXPECT_EQ(a->Keyboard.KeyColumnSelect, b->Keyboard.KeyColumnSelect);
    EXPECT_TRUE(a->Ram == b->Ram);
    EXPECT_TRUE(a->RomImage == b->RomImage);
    EXPECT_TRUE(a->FontImage == b->FontImage);
    EXPECT_EQ(std::tie(pa.SpeedFactor, pa.Cycles, pa.OriginCycles, pa.OriginNs),
              std::tie(pb.SpeedFactor, pb.Cycles, pb.OriginCycles, pb.OriginNs));
    EXPECT_EQ(b->Listener, &listener); // the host's own parts stay
    EXPECT_TRUE(pb.DiagnosticsVisible);
}

// A saver that did not make the origin relative to its "now" still writes a file that loads: pacing
// starts afresh at the load with the count run so far.
TEST(Snapshot, AnOriginNotRelativeToTheSaveStartsPacingAfresh) {
    auto a = std::make_unique<TMachine>(), b = std::make_unique<TMachine>();
    TPacing pa, pb;
    Fill(*a, pa, 2);
    pa.OriginNs = 5'000'000'000'000; // a raw monotonic clock
    std::string error;
    ASSERT_TRUE(DecodeSnapshot(EncodeSnapshot(*a, pa), *b, pb, error)) << error;
    EXPECT_EQ(pb.OriginNs, 0);
    EXPECT_EQ(pb.OriginCycles, pa.Cycles);
    EXPECT_EQ(pb.Cycles, pa.Cycles);
}

void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// A payload byte changed, with the checksum made to match: only the value check can catch it.
std::vector<uint8_t> WithPayloadByte(std::vector<uint8_t> b, size_t offset, uint8_t value) {
    b[20 + offset] = value;
    PutU32(b, 16, Crc32(b.data() + 20, b.size() - 20));
    return b;
}

TEST(Snapshot, BadFilesAreRefusedAndChangeNothing) {
    auto source = std::make_unique<TMachine>();
    TPacing sourcePacing;
    Fill(*source, sourcePacing, 1);
    const std::vector<uint8_t> good = EncodeSnapshot(*source, sourcePacing);
    auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + ptrdiff_t(n)); };
    auto change = [&](size_t at, uint8_t v) {
        std::vector<uint8_t> b = good;
        b[at] = v;
        return b;
    };
    std::vector<uint8_t> version2 = good, longer = good, nanSpeed = good;
    PutU32(version2, 8, 2);
    longer.push_back(0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int i = 0; i < 8; ++i) nanSpeed[20 + 50 + i] = uint8_t(std::bit_cast<uint64_t>(nan) >> (8 * i));
    PutU32(nanSpeed, 16, Crc32(nanSpeed.data() + 20, nanSpeed.size() - 20));

    struct TCase {
        const char* Name;
        std::vector<uint8_t> Bytes;
        const char* Message;
    } cases[] = {
        {"empty", {}, "the file is empty"},
        {"three bytes", cut(3), "not a QEL snapshot"},
        {"header cut", cut(14), "truncated snapshot: the header"},
        {"header only", cut(20), "truncated snapshot: 0 of"},
        {"cut in the registers", cut(30), "truncated snapshot"},
        {"cut in memory", cut(40000), "truncated snapshot"},
        {"last byte missing", cut(good.size() - 1), "truncated snapshot"},
        {"a byte too many", longer, "bytes after the end"},
        {"wrong magic", change(0, 'X'), "not a QEL snapshot"},
        {"wrong version", version2, "snapshot of version 2: this QEL reads version 1"},
        {"length changed", change(13, uint8_t(good[13] + 1)), "corrupt snapshot: a payload of"},
        {"byte flipped in memory", change(20000, uint8_t(~good[20000])), "checksum does not match"},
        {"byte flipped in the checksum", change(17, uint8_t(~good[17])), "checksum does not match"},
        {"flag of 2", WithPayloadByte(good, 11, 2), "processor flag out of range"},
        {"INTE of 2", WithPayloadByte(good, 16, 2), "INTE out of range"},
        {"129 characters a row", WithPayloadByte(good, 29, 129), "characters per row out of range"},
        {"17 lines a row", WithPayloadByte(good, 31, 17), "lines per row out of range"},
        {"speed not a number", nanSpeed, "speed factor out of range"},
        {"cycle count far ahead of the clock", WithPayloadByte(good, 65, 0x7F), "cycle count out of range"},
        {"origin in the future", WithPayloadByte(good, 81, 0x00), "pacing origin out of range"},
    };
    for (const TCase& c : cases) {
        auto m = std::make_unique<TMachine>();
        TPacing pacing;
        Fill(*m, pacing, 9);
        const std::vector<uint8_t> before = EncodeSnapshot(*m, pacing);
        std::string error;
        EXPECT_FALSE(DecodeSnapshot(c.Bytes, *m, pacing, error)) << c.Name;
        EXPECT_NE(error.find(c.Message), std::string::npos) << c.Name << ": " << error;
        EXPECT_TRUE(EncodeSnapshot(*m, pacing) == before) << c.Name;
    }
}

TEST(Snapshot, FilesAreReadWithoutBlockingAndWrittenWhole) {
    TTempDir temp;
    auto m = std::make_unique<TMachine>();
    TPacing pacing;
    Fill(*m, pacing, 5);
    std::string error;
    ASSERT_TRUE(SaveSnapshotFile((temp / "s.snap").string(), *m, pacing, error)) << error;
    const std::vector<uint8_t> saved = ReadFileBytes(temp / "s.snap");
    EXPECT_TRUE(saved == EncodeSnapshot(*m, pacing));

    // A full disk: the old snapshot stays, and no temporary file is left beside it.
    Fill(*m, pacing, 6);
    {
        TFileSizeLimit full(50000);
        EXPECT_FALSE(SaveSnapshotFile((temp / "s.snap").string(), *m, pacing, error));
    }
    EXPECT_TRUE(ReadFileBytes(temp / "s.snap") == saved);
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.Path()), {}), 1);

    ASSERT_EQ(::mkfifo((temp / "fifo").c_str(), 0600), 0);
    fs::create_directory(temp / "dir");
    temp.Write("huge", std::vector<uint8_t>(MaxSnapshotFileSize + 1));
    struct TCase {
        fs::path Path;
        const char* Message;
    } cases[] = {
        {temp / "fifo", "not a regular file"},
        {temp / "dir", "not a regular file"},
        {temp / "missing", "no such file"},
        {temp / "huge", "too large"},
    };
    for (const TCase& c : cases) {
        const std::vector<uint8_t> before = EncodeSnapshot(*m, pacing);
        EXPECT_FALSE(LoadSnapshotFile(c.Path.string(), *m, pacing, error)) << c.Path;
        EXPECT_NE(error.find(c.Message), std::string::npos) << error;
        EXPECT_NE(error.find(c.Path.filename().string()), std::string::npos) << error;
        EXPECT_TRUE(EncodeSnapshot(*m, pacing) == before);
    }
    ASSERT_TRUE(LoadSnapshotFile((temp / "s.snap").string(), *m, pacing, error)) << error;
    EXPECT_TRUE(EncodeSnapshot(*m, pacing) == saved);
}

TEST(Snapshot, HeadlessRefusesABadSnapshotAndImagesBesideOne) {
    TTempDir temp;
    THeadlessOptions options;
    options.LoadState = temp.Write("bad.snap", {'Q', 'E', 'L'}).string();
    THeadlessResult r = RunHeadless(options);
    EXPECT_EQ(r.ExitStatus, 2);
    ASSERT_FALSE(r.Errors.empty());
    EXPECT_NE(r.Errors[0].find("not a QEL snapshot"), std::string::npos) << r.Errors[0];

    std::string error;
    THeadlessOptions parsed;
    EXPECT_TRUE(ParseHeadlessArgs({"--load-state", "a", "--save-state", "b", "--speed", "3"}, parsed, error));
    EXPECT_EQ(parsed.LoadState, "a");
    EXPECT_EQ(parsed.SaveState, "b");
    EXPECT_TRUE(parsed.SpeedSet);
    THeadlessOptions both;
    EXPECT_FALSE(ParseHeadlessArgs({"--load-state", "a", "--rom", "r"}, both, error));
}

} // namespace
} // namespace qel::test
