// SPDX-License-Identifier: MIT
// Snapshots: a saved and loaded run goes on exactly as one run would; every field comes back; stored files
// of each version load to the state and screen they were saved with; the layout document matches the
// fields; a bad file is refused with a message naming its fault and changes nothing; the file is read
// without blocking and written whole.
#include "hosts/headless/headless.h"
#include "machine/renderer.h"
#include "shell/headless_options.h"
#include "shell/snapshot.h"
#include "tests/support/cpm.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"
#include "util/crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <tuple>

namespace qel::test {
namespace {

namespace fs = std::filesystem;

// Run lengths in whole ticks at a speed factor (--run counts emulated seconds, and a tick runs `speed`
// ticks' worth of them): a half tick more keeps the conversion to ticks clear of rounding.
double Seconds(int ticks, double speed = 1.0) { return (ticks + 0.5) * double(TickNs) * 1e-9 * speed; }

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
        first.RunSeconds = Seconds(firstTicks - startTicks, speed);
        TRunEnd saved = RunAndSave(first, temp / "a.snap");
        ASSERT_EQ(saved.Ticks, firstTicks);

        THeadlessOptions second;
        second.LoadState = (temp / "a.snap").string();
        second.Keys = "D 0,3F<Enter>";
        second.RunSeconds = Seconds(75, speed);
        TRunEnd split = RunAndSave(second, temp / "b.snap");

        THeadlessOptions whole;
        whole.Speed = speed;
        whole.Keys = "<wait 3s>D 0,3F<Enter>";
        whole.RunSeconds = Seconds(75, speed);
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
    m.InstructionCount = (uint64_t(1) << 50) + base;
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
    const std::vector<uint8_t> session = {'t', 'y', 'p', 'e', 0, 0xFF};
    std::vector<uint8_t> sessionBack;
    std::string error;
    ASSERT_TRUE(DecodeSnapshot(EncodeSnapshot(*a, pa, session), *b, pb, error, &sessionBack)) << error;
    const TCpuState &x = a->Cpu, &y = b->Cpu;
    EXPECT_EQ(std::tie(x.A, x.B, x.C, x.D, x.E, x.H, x.L, x.SP, x.PC, x.INTE),
              std::tie(y.A, y.B, y.C, y.D, y.E, y.H, y.L, y.SP, y.PC, y.INTE));
    EXPECT_EQ(PackFlags(x), PackFlags(y));
    EXPECT_EQ(a->TotalCycles, b->TotalCycles);
    EXPECT_EQ(a->InstructionCount, b->InstructionCount);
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
    EXPECT_EQ(sessionBack, session);
    EXPECT_EQ(b->Listener, &listener); // the host's own parts stay
    EXPECT_TRUE(pb.DiagnosticsVisible);

    // Without a place for the session's state, the rest still loads.
    auto c = std::make_unique<TMachine>();
    TPacing pc;
    ASSERT_TRUE(DecodeSnapshot(EncodeSnapshot(*a, pa, session), *c, pc, error)) << error;
    EXPECT_TRUE(EncodeSnapshot(*c, pc) == EncodeSnapshot(*a, pa));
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

const TSnapshotField& Field(const std::string& name) {
    static const std::vector<TSnapshotField> layout = SnapshotLayout();
    for (const TSnapshotField& f : layout)
        if (f.Name == name) return f;
    throw std::runtime_error("no field " + name);
}

// A field's bytes (little-endian, of the field's size) replaced, with the checksum made to match: only
// the value check can catch it.
std::vector<uint8_t> WithField(std::vector<uint8_t> b, const std::string& name, uint64_t value) {
    const TSnapshotField& f = Field(name);
    for (size_t i = 0; i < f.Size; ++i) b[f.Offset + i] = uint8_t(value >> (8 * i));
    PutU32(b, 16, Crc32(b.data() + 20, b.size() - 20));
    return b;
}

uint64_t Bits(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

TEST(Snapshot, BadFilesAreRefusedAndChangeNothing) {
    auto source = std::make_unique<TMachine>();
    TPacing sourcePacing;
    Fill(*source, sourcePacing, 1);
    const std::vector<uint8_t> good = EncodeSnapshot(*source, sourcePacing);
    const std::vector<uint8_t> withSession =
        EncodeSnapshot(*source, sourcePacing, std::vector<uint8_t>(4, 7));
    const std::vector<uint8_t> version1 =
        ReadFileBytes(fs::path(QEL_SNAPSHOT_TEST_DATA) / "monitor-v1.qelsnap");
    auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + ptrdiff_t(n)); };
    auto change = [](std::vector<uint8_t> b, size_t at, uint8_t v) {
        b[at] = v;
        return b;
    };
    auto header = [](std::vector<uint8_t> b, size_t at, uint32_t v) {
        PutU32(b, at, v);
        return b;
    };
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    const uint32_t length = uint32_t(good.size() - 20);
    const double nan = std::numeric_limits<double>::quiet_NaN(),
                 inf = std::numeric_limits<double>::infinity();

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
        {"wrong magic", change(good, 0, 'X'), "not a QEL snapshot"},
        {"version 0", header(good, 8, 0), "snapshot of version 0: this QEL reads versions 1 to 3"},
        {"version 4", header(good, 8, 4), "snapshot of version 4: this QEL reads versions 1 to 3"},
        {"length short of the fields", header(good, 12, length - 1),
         "a payload of 82013 bytes where version 3 has at least 82014"},
        {"length past the file", header(good, 12, length + 256), "truncated snapshot: 82014 of 82270"},
        {"version 1 of another length", header(version1, 12, 82003),
         "a payload of 82003 bytes where version 1 has 82002"},
        {"byte flipped in memory", change(good, 20000, uint8_t(~good[20000])), "checksum does not match"},
        {"byte flipped in the checksum", change(good, 17, uint8_t(~good[17])), "checksum does not match"},
        {"session block past the end", WithField(good, "Session", 1000),
         "Session (byte 82030) holds 1000 bytes where 0 remain"},
        {"session block short of the end", WithField(withSession, "Session", 3),
         "1 bytes after the last field"},
        // Speeds no host sets: once blamed on the cycle count, which a tiny speed makes "far ahead".
        {"speed not a number", WithField(good, "Pacing.SpeedFactor", Bits(nan)), "Pacing.SpeedFactor is nan"},
        {"infinite speed", WithField(good, "Pacing.SpeedFactor", Bits(inf)), "Pacing.SpeedFactor is inf"},
        {"speed 0", WithField(good, "Pacing.SpeedFactor", Bits(0)),
         "Pacing.SpeedFactor is 0, not 0.001 to 1000"},
        {"speed -1", WithField(good, "Pacing.SpeedFactor", Bits(-1)), "Pacing.SpeedFactor is -1"},
        {"speed 1e-300", WithField(good, "Pacing.SpeedFactor", Bits(1e-300)), "Pacing.SpeedFactor is 1e-300"},
        {"speed 1001", WithField(good, "Pacing.SpeedFactor", Bits(1001)), "Pacing.SpeedFactor is 1001"},
        {"cycle count far ahead of the clock", WithField(good, "Pacing.Cycles", uint64_t(1) << 62),
         "Pacing.Cycles lies"},
        {"origin in the future", WithField(good, "Pacing.OriginNs", 1), "Pacing.OriginNs is 1, not"},
        {"origin too old", WithField(good, "Pacing.OriginNs", uint64_t(-MaxSnapshotOriginAgeNs - 1)),
         "Pacing.OriginNs is -86400000000001"},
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

// Every field with a range of its own, given a value just outside it: the message names that field.
TEST(Snapshot, EveryFieldOutOfRangeNamesItself) {
    auto source = std::make_unique<TMachine>();
    TPacing sourcePacing;
    Fill(*source, sourcePacing, 1);
    const std::vector<uint8_t> good = EncodeSnapshot(*source, sourcePacing);
    int checked = 0;
    for (const TSnapshotField& f : SnapshotLayout()) {
        std::vector<uint64_t> outside;
        if (f.Values == "0 or 1")
            outside = {2, 0xFF};
        else if (f.Values == "any" || f.Type == "block")
            continue;
        else {
            const double low = std::stod(f.Values),
                         high = std::stod(f.Values.substr(f.Values.find(" to ") + 4));
            if (f.Type == "u8")
                outside = {uint64_t(high) + 1, 0xFF};
            else if (f.Type == "i64")
                outside = {uint64_t(int64_t(low) - 1), uint64_t(int64_t(high) + 1)};
            else if (f.Type == "f64")
                outside = {Bits(low / 2), Bits(high * 1.01), Bits(std::numeric_limits<double>::quiet_NaN())};
        }
        ASSERT_FALSE(outside.empty()) << f.Name << ": " << f.Type << " " << f.Values;
        for (uint64_t value : outside) {
            auto m = std::make_unique<TMachine>();
            TPacing pacing;
            std::string error;
            EXPECT_FALSE(DecodeSnapshot(WithField(good, f.Name, value), *m, pacing, error)) << f.Name;
            EXPECT_EQ(error.rfind("corrupt snapshot: " + f.Name + " is ", 0), 0u) << f.Name << ": " << error;
        }
        ++checked;
    }
    EXPECT_GE(checked, 19); // the flags, INTE, the trap, the CRT's ranges and bits, the speed and origin
}

// The file offset, size, type, accepted values and version of every field, as the document's table
// states them: the table is checked against the fields, so the two cannot drift apart.
TEST(Snapshot, TheFormatDocumentListsEveryField) {
    const std::vector<TSnapshotField> layout = SnapshotLayout();
    std::ostringstream table;
    table << "| Offset | Size | Field | Type | Values | Since |\n"
          << "|-------:|-----:|-------|------|--------|------:|\n";
    size_t end = 20;
    for (const TSnapshotField& f : layout) {
        EXPECT_EQ(f.Offset, end) << f.Name;
        end = f.Offset + f.Size;
        table << "| " << f.Offset << " | " << f.Size << " | `" << f.Name << "` | " << f.Type << " | "
              << f.Values << " | " << f.Since << " |\n";
    }
    auto m = std::make_unique<TMachine>();
    EXPECT_EQ(end, EncodeSnapshot(*m, TPacing{}).size()); // an empty session block: its length only
    EXPECT_LE(layout.back().Since, SnapshotVersion);

    std::ifstream in(QEL_SNAPSHOT_FORMAT_DOC);
    ASSERT_TRUE(in) << QEL_SNAPSHOT_FORMAT_DOC;
    std::stringstream doc;
    doc << in.rdbuf();
    EXPECT_NE(doc.str().find(table.str()), std::string::npos)
        << "docs/snapshot-format.md does not hold the fields' table as the code lays them out:\n"
        << table.str();
}

// The stored files: the monitor saved by qel-headless --keys 'D 0,1F<Enter>M 1234' --run 0.6 --speed 2.5
// --save-state monitor-v1.qelsnap (version 1), waiting for the next digit of the address with the
// cursor at column 17 of row 7; monitor-v2.qelsnap is that state saved as version 2 with an instruction
// count and a session block of its own. Each loads to the state it was saved with, and draws the screen
// it showed: a field read into the wrong place fails here even where saving and loading agree.
TEST(Snapshot, StoredFilesLoadTheStateAndScreenTheyWereSavedWith) {
    const fs::path data = QEL_SNAPSHOT_TEST_DATA;
    std::ifstream screenFile(data / "monitor-v1.screen.txt");
    std::stringstream screen;
    screen << screenFile.rdbuf();
    ASSERT_FALSE(screen.str().empty());

    struct TCase {
        const char* File;
        uint64_t InstructionCount;
        std::string Session;
    } cases[] = {
        {"monitor-v1.qelsnap", 0, ""},
        {"monitor-v2.qelsnap", 0x0123456789AB, "the session's own"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.File);
        auto m = std::make_unique<TMachine>();
        m->InstructionCount = 99; // a version-1 file loads it as 0
        TPacing p;
        std::vector<uint8_t> session = {1, 2, 3};
        std::string error;
        ASSERT_TRUE(DecodeSnapshot(ReadFileBytes(data / c.File), *m, p, error, &session)) << error;

        const TCpuState& r = m->Cpu;
        EXPECT_EQ(std::tie(r.A, r.B, r.C, r.D, r.E, r.H, r.L, r.SP, r.PC),
                  std::tuple(0x0D, 0x06, 0x3C, 0x00, 0x34, 0x76, 0x69, 0x76C8, 0xFAE0));
        EXPECT_EQ(PackFlags(r), 0x46); // Z and P
        EXPECT_EQ(r.INTE, 0);
        EXPECT_EQ(std::tie(m->TotalCycles, m->FrameCounter, m->TrapServed),
                  std::tuple(11680003u, 288u, false));
        const TCrtState& t = m->Crt;
        EXPECT_EQ(std::tie(t.CrtCommand, t.CrtParameterCount, t.CrtReadCount, t.CharsPerRow, t.RowsPerFrame,
                           t.LinesPerRow, t.UnderlinePlacement, t.CursorFormat),
                  std::tuple(0x80, 2, 0, 78, 30, 10, 10, 1));
        EXPECT_EQ(t.CursorColumn, 17);
        EXPECT_EQ(t.CursorRow, 7);
        EXPECT_EQ(
            std::tie(t.InterruptEnable, t.InterruptRequest, t.LightPen, t.ImproperCommand, t.VideoEnable),
            std::tuple(true, false, false, false, true));
        EXPECT_EQ(m->Keyboard.KeyMatrix, (std::array<uint8_t, 8>{}));
        EXPECT_EQ(m->Keyboard.KeyColumnSelect, 0x7F);
        EXPECT_EQ(std::tie(p.SpeedFactor, p.Cycles, p.OriginCycles, p.OriginNs),
                  std::tuple(2.5, 11680003u, 0u, -2'920'000'000));
        EXPECT_EQ(Crc32(m->Ram.data(), m->Ram.size()), 0xD9F0198Bu);
        EXPECT_EQ(Crc32(m->RomImage.data(), m->RomImage.size()), 0x225EEE9Eu);
        EXPECT_EQ(Crc32(m->FontImage.data(), m->FontImage.size()), 0x84EF6129u);
        EXPECT_EQ(m->InstructionCount, c.InstructionCount);
        EXPECT_EQ(std::string(session.begin(), session.end()), c.Session);

        EXPECT_EQ(ScreenText(*m), screen.str());
        ASSERT_TRUE(RenderScreen(*m)); // the next frame: the cursor shown, under the address's next digit
        EXPECT_EQ(Crc32(m->ScreenBitmap.data(), m->ScreenBitmap.size()), 0x971A31FDu);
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
        {temp / "fifo", "is a FIFO"},
        {temp / "dir", "is a directory"},
        {temp / "missing", "No such file or directory"},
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
