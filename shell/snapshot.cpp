// SPDX-License-Identifier: MIT
#include "shell/snapshot.h"

#include "shell/atomic_file.h"
#include "shell/crc32.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace qel {

namespace {

constexpr uint8_t Magic[8] = {'Q', 'E', 'L', 'S', 'N', 'A', 'P', 0x1A};
constexpr size_t HeaderSize = 8 + 4 + 4 + 4; // magic, version, payload length, CRC-32

class TWriter {
  public:
    explicit TWriter(std::vector<uint8_t>& out) : Out(out) {}
    void U8(uint8_t v) { Out.push_back(v); }
    void Bool(bool v) { Out.push_back(v ? 1 : 0); }
    void U16(uint16_t v) { Unsigned(v, 2); }
    void U32(uint32_t v) { Unsigned(v, 4); }
    void U64(uint64_t v) { Unsigned(v, 8); }
    void Bytes(std::span<const uint8_t> bytes) { Out.insert(Out.end(), bytes.begin(), bytes.end()); }

  private:
    void Unsigned(uint64_t v, int size) {
        for (int i = 0; i < size; ++i) Out.push_back(uint8_t(v >> (8 * i)));
    }
    std::vector<uint8_t>& Out;
};

// Reads the payload, whose length has been checked; a value out of its range fails the whole read.
class TReader {
  public:
    explicit TReader(std::span<const uint8_t> in) : In(in) {}
    uint8_t U8() { return In[Pos++]; }
    uint16_t U16() { return uint16_t(Unsigned(2)); }
    uint32_t U32() { return uint32_t(Unsigned(4)); }
    uint64_t U64() { return Unsigned(8); }
    // A byte that must be 0 or 1.
    bool Bool(const char* what) { return Flag(what) != 0; }
    uint8_t Flag(const char* what) { return Ranged(what, 0, 1); }
    uint8_t Ranged(const char* what, uint8_t low, uint8_t high) {
        uint8_t v = U8();
        if (v < low || v > high) Bad(what);
        return v;
    }
    void Bytes(std::span<uint8_t> out) {
        std::copy_n(In.begin() + ptrdiff_t(Pos), out.size(), out.begin());
        Pos += out.size();
    }
    void Bad(const char* what) {
        if (Error.empty()) Error = std::string("corrupt snapshot: ") + what + " out of range";
    }
    std::string Error;

  private:
    uint64_t Unsigned(int size) {
        uint64_t v = 0;
        for (int i = 0; i < size; ++i) v |= uint64_t(In[Pos++]) << (8 * i);
        return v;
    }
    std::span<const uint8_t> In;
    size_t Pos = 0;
};

void PutU32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(v >> (8 * i));
}

uint32_t GetU32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// The flags as the snapshot holds them, a byte each in this order.
constexpr TFlag SnapshotFlags[] = {TFlag::S, TFlag::Z, TFlag::AC, TFlag::P, TFlag::CY};

void WritePayload(TWriter& w, const TMachine& m, const TPacing& pacing) {
    const TCpuState& c = m.Cpu;
    for (uint8_t r : {c.A, c.B, c.C, c.D, c.E, c.H, c.L}) w.U8(r);
    w.U16(c.SP);
    w.U16(c.PC);
    for (TFlag f : SnapshotFlags) w.U8(GetFlag(c, f));
    w.U8(c.INTE);
    w.U32(m.TotalCycles);
    w.U32(m.FrameCounter);
    w.Bool(m.TrapServed);

    const TCrtState& crt = m.Crt;
    for (uint8_t v :
         {crt.CrtCommand, crt.CrtParameterCount, crt.CrtReadCount, crt.CharsPerRow, crt.RowsPerFrame,
          crt.LinesPerRow, crt.UnderlinePlacement, crt.CursorFormat, crt.CursorColumn, crt.CursorRow})
        w.U8(v);
    for (bool b :
         {crt.InterruptEnable, crt.InterruptRequest, crt.LightPen, crt.ImproperCommand, crt.VideoEnable})
        w.Bool(b);
    w.Bytes(m.Keyboard.KeyMatrix);
    w.U8(m.Keyboard.KeyColumnSelect);

    uint64_t speedBits = 0; // (no std::bit_cast: the web build's library lacks it)
    std::memcpy(&speedBits, &pacing.SpeedFactor, sizeof speedBits);
    w.U64(speedBits);
    // An origin not made relative to the moment of saving (or older than the bound) is moved there, with
    // the count run so far: pacing then starts afresh at the load instead of waiting or racing.
    bool relative = pacing.OriginNs <= 0 && pacing.OriginNs >= -MaxSnapshotOriginAgeNs;
    w.U64(pacing.Cycles);
    w.U64(relative ? pacing.OriginCycles : pacing.Cycles);
    w.U64(uint64_t(relative ? pacing.OriginNs : 0));

    w.Bytes(m.Ram);
    w.Bytes(m.RomImage);
    w.Bytes(m.FontImage);
}

// Reads the payload into m and pacing; false (with r.Error) if a value is out of its range.
bool ReadPayload(TReader& r, TMachine& m, TPacing& pacing) {
    TCpuState& c = m.Cpu;
    for (uint8_t* reg : {&c.A, &c.B, &c.C, &c.D, &c.E, &c.H, &c.L}) *reg = r.U8();
    c.SP = r.U16();
    c.PC = r.U16();
    for (TFlag f : SnapshotFlags) SetFlag(c, f, r.Flag("a processor flag"));
    c.INTE = r.Flag("INTE");
    m.TotalCycles = r.U32();
    m.FrameCounter = r.U32();
    m.TrapServed = r.Bool("the trap state");

    // The CRT values the 8275's commands can produce: the renderer relies on them.
    TCrtState& crt = m.Crt;
    crt.CrtCommand = r.U8();
    crt.CrtParameterCount = r.U8();
    crt.CrtReadCount = r.U8();
    crt.CharsPerRow = r.Ranged("the CRT's characters per row", 0, 128);
    crt.RowsPerFrame = r.Ranged("the CRT's rows per frame", 0, 64);
    crt.LinesPerRow = r.Ranged("the CRT's lines per row", 0, 16);
    crt.UnderlinePlacement = r.Ranged("the CRT's underline placement", 0, 16);
    crt.CursorFormat = r.Ranged("the CRT's cursor format", 0, 3);
    crt.CursorColumn = r.U8();
    crt.CursorRow = r.U8();
    for (bool* b :
         {&crt.InterruptEnable, &crt.InterruptRequest, &crt.LightPen, &crt.ImproperCommand, &crt.VideoEnable})
        *b = r.Bool("a CRT status bit");
    r.Bytes(m.Keyboard.KeyMatrix);
    m.Keyboard.KeyColumnSelect = r.U8();

    uint64_t speedBits = r.U64();
    double speed = 0;
    std::memcpy(&speed, &speedBits, sizeof speed);
    if (!std::isfinite(speed) || speed <= 0 || speed > MaxSpeedFactor) r.Bad("the speed factor");
    pacing.SpeedFactor = speed;
    pacing.Cycles = r.U64();
    pacing.OriginCycles = r.U64();
    pacing.OriginNs = int64_t(r.U64());
    if (pacing.OriginNs > 0 || pacing.OriginNs < -MaxSnapshotOriginAgeNs) r.Bad("the pacing origin");
    // The count run may not lie far ahead of the clock's target, or the machine would wait that long.
    if (r.Error.empty()) {
        uint64_t target = CycleTarget(pacing, 0);
        if (pacing.Cycles > target && pacing.Cycles - target > uint64_t(ClockRate * pacing.SpeedFactor))
            r.Bad("the pacing's cycle count");
    }

    r.Bytes(m.Ram);
    r.Bytes(m.RomImage);
    r.Bytes(m.FontImage);
    return r.Error.empty();
}

size_t PayloadSize() {
    static_assert(sizeof(TMachine::Ram) == 65536 && sizeof(TMachine::RomImage) == ImageSize);
    return 7 + 2 + 2 + 6 + 4 + 4 + 1 + 10 + 5 + 8 + 1 + 4 * 8 + 65536 + 2 * ImageSize;
}

} // namespace

std::vector<uint8_t> EncodeSnapshot(const TMachine& m, const TPacing& pacing) {
    std::vector<uint8_t> out(HeaderSize);
    out.reserve(HeaderSize + PayloadSize());
    TWriter w(out);
    WritePayload(w, m, pacing);
    std::copy(std::begin(Magic), std::end(Magic), out.begin());
    PutU32(out.data() + 8, SnapshotVersion);
    PutU32(out.data() + 12, uint32_t(out.size() - HeaderSize));
    PutU32(out.data() + 16, Crc32(out.data() + HeaderSize, out.size() - HeaderSize));
    return out;
}

bool DecodeSnapshot(std::span<const uint8_t> bytes, TMachine& m, TPacing& pacing, std::string& error) {
    if (bytes.empty()) {
        error = "not a QEL snapshot: the file is empty";
        return false;
    }
    if (bytes.size() < sizeof Magic || !std::equal(std::begin(Magic), std::end(Magic), bytes.begin())) {
        error = "not a QEL snapshot: no snapshot header";
        return false;
    }
    if (bytes.size() < HeaderSize) {
        error = "truncated snapshot: the header is cut short";
        return false;
    }
    uint32_t version = GetU32(bytes.data() + 8);
    if (version != SnapshotVersion) {
        error = "snapshot of version " + std::to_string(version) + ": this QEL reads version " +
                std::to_string(SnapshotVersion);
        return false;
    }
    uint64_t length = GetU32(bytes.data() + 12);
    if (length != PayloadSize()) {
        error = "corrupt snapshot: a payload of " + std::to_string(length) + " bytes where version " +
                std::to_string(SnapshotVersion) + " has " + std::to_string(PayloadSize());
        return false;
    }
    std::span<const uint8_t> payload = bytes.subspan(HeaderSize);
    if (payload.size() < length) {
        error = "truncated snapshot: " + std::to_string(payload.size()) + " of " + std::to_string(length) +
                " bytes";
        return false;
    }
    if (payload.size() > length) {
        error = "corrupt snapshot: " + std::to_string(payload.size() - length) + " bytes after the end";
        return false;
    }
    if (Crc32(payload.data(), payload.size()) != GetU32(bytes.data() + 16)) {
        error = "corrupt snapshot: the checksum does not match";
        return false;
    }

    auto fresh = std::make_unique<TMachine>();
    TPacing freshPacing = pacing;
    TReader r(payload);
    if (!ReadPayload(r, *fresh, freshPacing)) {
        error = r.Error;
        return false;
    }
    m.Cpu = fresh->Cpu;
    m.TotalCycles = fresh->TotalCycles;
    m.Ram = fresh->Ram;
    m.RomImage = fresh->RomImage;
    m.FontImage = fresh->FontImage;
    m.Crt = fresh->Crt;
    m.Keyboard = fresh->Keyboard;
    m.FrameCounter = fresh->FrameCounter;
    m.TrapServed = fresh->TrapServed;
    pacing = freshPacing;
    return true;
}

bool SaveSnapshotFile(const std::string& path, const TMachine& m, const TPacing& pacing, std::string& error) {
    return WriteFileAtomically(path, EncodeSnapshot(m, pacing), error);
}

bool LoadSnapshotFile(const std::string& path, TMachine& m, TPacing& pacing, std::string& error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = path + ": " + (errno == ENOENT ? "no such file" : "cannot open the file");
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        error = path + ": not a regular file";
        return false;
    }
    std::vector<uint8_t> bytes(MaxSnapshotFileSize + 1);
    size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            error = path + ": cannot read the file";
            return false;
        }
        if (n == 0) break;
        got += size_t(n);
    }
    ::close(fd);
    if (got > MaxSnapshotFileSize) {
        error = path + ": too large for a snapshot";
        return false;
    }
    bytes.resize(got);
    if (!DecodeSnapshot(bytes, m, pacing, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

} // namespace qel
