// SPDX-License-Identifier: MIT
#include "shell/snapshot.h"

#include "shell/atomic_file.h"
#include "shell/crc32.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace qel {

namespace {

constexpr uint8_t Magic[8] = {'Q', 'E', 'L', 'S', 'N', 'A', 'P', 0x1A};
// That is 20 bytes: the version stands at offset 8, the payload length at 12, the CRC-32 at 16,
// and the payload begins at 20. EncodeSnapshot and DecodeSnapshot use these offsets as plain
// numbers, so a change here must be made there too.
constexpr size_t HeaderSize = 8 + 4 + 4 + 4; // magic, version, payload length, CRC-32

// The payload, field by field: the one list of what a snapshot holds, in file order. Writer, reader,
// sizer and layout each walk it. Since(n) marks the fields version n appended; a file of an older
// version ends before them and loads them as 0 (a block as empty). The CRT's ranges are the values the
// 8275's commands can produce: the renderer relies on them.
template <class V, class M, class P, class S> void VisitSnapshot(V& v, M& m, P& pacing, S& session) {
    // The order of the calls is the file format: moving, removing or resizing a field breaks every
    // file of the versions that hold it. A new field goes at the end, behind a Since of a new
    // version. TReader needs a machine it can change; the other visitors take each value by copy
    // or as a const span and work on a const one.
    auto& c = m.Cpu;
    v.U8("Cpu.A", c.A);
    v.U8("Cpu.B", c.B);
    v.U8("Cpu.C", c.C);
    v.U8("Cpu.D", c.D);
    v.U8("Cpu.E", c.E);
    v.U8("Cpu.H", c.H);
    v.U8("Cpu.L", c.L);
    v.U16("Cpu.SP", c.SP);
    v.U16("Cpu.PC", c.PC);
    // Each flag takes a whole byte holding 0 or 1, so the file does not depend on where the flags
    // sit in F.
    v.Bit("Cpu.F.S", c.F, TFlag::S);
    v.Bit("Cpu.F.Z", c.F, TFlag::Z);
    v.Bit("Cpu.F.AC", c.F, TFlag::AC);
    v.Bit("Cpu.F.P", c.F, TFlag::P);
    v.Bit("Cpu.F.CY", c.F, TFlag::CY);
    v.Bool("Cpu.INTE", c.INTE);
    v.U32("TotalCycles", m.TotalCycles);
    v.U32("FrameCounter", m.FrameCounter);
    v.Bool("TrapServed", m.TrapServed);

    auto& crt = m.Crt;
    v.U8("Crt.CrtCommand", crt.CrtCommand);
    v.U8("Crt.CrtParameterCount", crt.CrtParameterCount);
    v.U8("Crt.CrtReadCount", crt.CrtReadCount);
    // The third argument is the highest value accepted and the lowest is 0: 128 loads, 129 is
    // refused.
    v.U8("Crt.CharsPerRow", crt.CharsPerRow, 128);
    v.U8("Crt.RowsPerFrame", crt.RowsPerFrame, 64);
    v.U8("Crt.LinesPerRow", crt.LinesPerRow, 16);
    v.U8("Crt.UnderlinePlacement", crt.UnderlinePlacement, 16);
    v.U8("Crt.CursorFormat", crt.CursorFormat, 3);
    v.U8("Crt.CursorColumn", crt.CursorColumn);
    v.U8("Crt.CursorRow", crt.CursorRow);
    v.Bool("Crt.InterruptEnable", crt.InterruptEnable);
    v.Bool("Crt.InterruptRequest", crt.InterruptRequest);
    v.Bool("Crt.LightPen", crt.LightPen);
    v.Bool("Crt.ImproperCommand", crt.ImproperCommand);
    v.Bool("Crt.VideoEnable", crt.VideoEnable);
    v.Bytes("Keyboard.KeyMatrix", m.Keyboard.KeyMatrix);
    v.U8("Keyboard.KeyColumnSelect", m.Keyboard.KeyColumnSelect);

    v.F64("Pacing.SpeedFactor", pacing.SpeedFactor, MinSnapshotSpeedFactor, MaxSpeedFactor);
    v.U64("Pacing.Cycles", pacing.Cycles);
    v.U64("Pacing.OriginCycles", pacing.OriginCycles);
    // An origin lies at or before the moment of saving, hence no value above 0; the lower bound is
    // 24 hours in nanoseconds.
    v.I64("Pacing.OriginNs", pacing.OriginNs, -MaxSnapshotOriginAgeNs, 0);

    // No length is stored for these three: their sizes in the machine fix their sizes in the file,
    // so resizing one of them changes the format.
    v.Bytes("Ram", m.Ram);
    v.Bytes("RomImage", m.RomImage);
    v.Bytes("FontImage", m.FontImage);

    // Since holds for every call after it until the next Since, so the versions must ascend
    // through the list.
    v.Since(2);
    v.U64("InstructionCount", m.InstructionCount);
    v.Block("Session", session);
}

std::string Number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

std::string RangeText(double low, double high) { return Number(low) + " to " + Number(high); }

// Appends each value to Out, low byte first. Since does nothing because the newest version is the
// one written, and the ranges are ignored: TReader is where they are enforced.
class TWriter {
  public:
    explicit TWriter(std::vector<uint8_t>& out) : Out(out) {}
    void Since(uint32_t) {}
    void U8(const char*, uint8_t v, uint8_t = 0xFF) { Out.push_back(v); }
    void U16(const char*, uint16_t v) { Unsigned(v, 2); }
    void U32(const char*, uint32_t v) { Unsigned(v, 4); }
    void U64(const char*, uint64_t v) { Unsigned(v, 8); }
    // The cast keeps the two's complement pattern, so -1 becomes eight bytes of 0xFF and
    // TReader::I64 casts it back.
    void I64(const char*, int64_t v, int64_t, int64_t) { Unsigned(uint64_t(v), 8); }
    // The double's bit pattern is stored, not a rounded text, so the factor comes back exactly.
    void F64(const char*, double v, double, double) {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        Unsigned(bits, 8);
    }
    template <class T> void Bool(const char*, T v) { Out.push_back(v ? 1 : 0); }
    void Bit(const char*, uint8_t byte, TFlag flag) { Out.push_back(byte & uint8_t(flag) ? 1 : 0); }
    void Bytes(const char*, std::span<const uint8_t> bytes) {
        Out.insert(Out.end(), bytes.begin(), bytes.end());
    }
    // The length goes first because the reader has no other way to tell where the block ends.
    void Block(const char* name, std::span<const uint8_t> bytes) {
        U32(name, uint32_t(bytes.size()));
        Bytes(name, bytes);
    }

  private:
    // 0x1234 with a size of 2 gives the bytes 0x34, 0x12, whatever the byte order of the host.
    void Unsigned(uint64_t v, int size) {
        for (int i = 0; i < size; ++i) Out.push_back(uint8_t(v >> (8 * i)));
    }
    std::vector<uint8_t>& Out;
};

// The payload's fixed size for a version (a block counts its length only), and whether it holds a block.
class TSizer {
  public:
    explicit TSizer(uint32_t version) : Version(version) {}
    size_t Size = 0;
    bool Variable = false;
    // For version 1, Since(2) turns Present off and the fields after it add nothing. Version 2
    // therefore comes out 12 bytes larger: 8 for InstructionCount and 4 for the block's length.
    void Since(uint32_t version) { Present = version <= Version; }
    void U8(const char*, uint8_t, uint8_t = 0xFF) { Add(1); }
    void U16(const char*, uint16_t) { Add(2); }
    void U32(const char*, uint32_t) { Add(4); }
    void U64(const char*, uint64_t) { Add(8); }
    void I64(const char*, int64_t, int64_t, int64_t) { Add(8); }
    void F64(const char*, double, double, double) { Add(8); }
    template <class T> void Bool(const char*, T) { Add(1); }
    void Bit(const char*, uint8_t, TFlag) { Add(1); }
    void Bytes(const char*, std::span<const uint8_t> bytes) { Add(bytes.size()); }
    void Block(const char*, std::span<const uint8_t>) {
        Add(4);
        // Only a block the version really has makes the length variable; a version-1 payload must
        // match its size exactly.
        Variable = Variable || Present;
    }

  private:
    void Add(size_t n) { Size += Present ? n : 0; }
    uint32_t Version;
    bool Present = true;
};

// Turns the walk into a table, with a running Offset that starts behind the header: Cpu.A is at
// 20, and Cpu.SP, after seven single bytes, at 27. A block advances Offset by its length field
// alone, so the offsets hold only while no field follows a block.
class TLayout {
  public:
    std::vector<TSnapshotField> Fields;
    void Since(uint32_t version) { Version = version; }
    // A bound of 0xFF excludes no byte and is shown as "any"; a bound of 16 is shown as "0 to 16".
    void U8(const char* name, uint8_t, uint8_t high = 0xFF) {
        Add(name, 1, "u8", high == 0xFF ? "any" : RangeText(0, high));
    }
    void U16(const char* name, uint16_t) { Add(name, 2, "u16", "any"); }
    void U32(const char* name, uint32_t) { Add(name, 4, "u32", "any"); }
    void U64(const char* name, uint64_t) { Add(name, 8, "u64", "any"); }
    void I64(const char* name, int64_t, int64_t low, int64_t high) {
        Add(name, 8, "i64", std::to_string(low) + " to " + std::to_string(high));
    }
    void F64(const char* name, double, double low, double high) { Add(name, 8, "f64", RangeText(low, high)); }
    template <class T> void Bool(const char* name, T) { Add(name, 1, "bool", "0 or 1"); }
    void Bit(const char* name, uint8_t, TFlag) { Add(name, 1, "bit", "0 or 1"); }
    void Bytes(const char* name, std::span<const uint8_t> bytes) { Add(name, bytes.size(), "bytes", "any"); }
    void Block(const char* name, std::span<const uint8_t>) {
        Add(name, 4, "block", "u32 length, then that many bytes");
    }

  private:
    void Add(const char* name, size_t size, const char* type, std::string values) {
        Fields.push_back({name, Offset, size, type, std::move(values), Version});
        Offset += size;
    }
    size_t Offset = HeaderSize;
    uint32_t Version = 1;
};

// Reads the payload of a file of the given version, whose length has been checked. A value out of its
// range, or a block that runs past the end, fails the read with a message naming the field; the fields
// after it are then left alone. Fields newer than the file's version are set to 0 (a block: empty).
class TReader {
  public:
    TReader(std::span<const uint8_t> in, uint32_t version) : In(in), Version(version) {}
    std::string Error;

    void Since(uint32_t version) { Absent = version > Version; }
    // The order of the tests matters: an absent field must not consume bytes, and x is assigned
    // only once the value has been read and found in range. The other number readers follow the
    // same pattern.
    void U8(const char* name, uint8_t& x, uint8_t high = 0xFF) {
        if (uint64_t v; !Skip(x) && Read(name, 1, v) && InRange(name, v, 0, high)) x = uint8_t(v);
    }
    void U16(const char* name, uint16_t& x) {
        if (uint64_t v; !Skip(x) && Read(name, 2, v)) x = uint16_t(v);
    }
    void U32(const char* name, uint32_t& x) {
        if (uint64_t v; !Skip(x) && Read(name, 4, v)) x = uint32_t(v);
    }
    void U64(const char* name, uint64_t& x) {
        if (uint64_t v; !Skip(x) && Read(name, 8, v)) x = v;
    }
    void I64(const char* name, int64_t& x, int64_t low, int64_t high) {
        uint64_t v;
        if (Skip(x) || !Read(name, 8, v)) return;
        if (int64_t s = int64_t(v); s >= low && s <= high)
            x = s;
        else
            Bad(name, std::to_string(s), std::to_string(low) + " to " + std::to_string(high));
    }
    // The isfinite test keeps out NaN and the infinities whatever bounds a field is given.
    void F64(const char* name, double& x, double low, double high) {
        uint64_t v;
        if (Skip(x) || !Read(name, 8, v)) return;
        double d;
        std::memcpy(&d, &v, sizeof d);
        if (std::isfinite(d) && d >= low && d <= high)
            x = d;
        else
            Bad(name, Number(d), RangeText(low, high));
    }
    template <class T> void Bool(const char* name, T& x) {
        if (uint64_t v; !Skip(x) && Read(name, 1, v) && InRange(name, v, 0, 1)) x = T(v);
    }
    // For an absent field v is still 0, so the flag is cleared. Only the named flag changes; the
    // other bits of the byte stay as they were.
    void Bit(const char* name, uint8_t& byte, TFlag flag) {
        uint64_t v = 0;
        if (Absent || (Read(name, 1, v) && InRange(name, v, 0, 1)))
            byte = v ? uint8_t(byte | uint8_t(flag)) : uint8_t(byte & ~uint8_t(flag));
    }
    // Have checks the whole run before the copy, so a payload that is too short leaves out as it
    // was instead of partly filled.
    void Bytes(const char* name, std::span<uint8_t> out) {
        if (Absent) {
            std::fill(out.begin(), out.end(), uint8_t(0));
        } else if (Have(name, out.size())) {
            std::copy_n(In.begin() + ptrdiff_t(Pos), out.size(), out.begin());
            Pos += out.size();
        }
    }
    void Block(const char* name, std::vector<uint8_t>& out) {
        // Taken before the length is read, so that the message gives the byte where the field
        // begins.
        const size_t at = Offset();
        uint64_t length = 0;
        if (Absent) out.clear();
        if (Absent || !Read(name, 4, length)) return;
        // The length comes from the file and may be as large as 4294967295, so it is compared with
        // what remains before anything is allocated or Pos moves.
        if (length > In.size() - Pos) {
            if (Error.empty())
                Error = "corrupt snapshot: " + std::string(name) + " (byte " + std::to_string(at) +
                        ") holds " + std::to_string(length) + " bytes where " +
                        std::to_string(In.size() - Pos) + " remain";
            return;
        }
        out.assign(In.begin() + ptrdiff_t(Pos), In.begin() + ptrdiff_t(Pos + length));
        Pos += length;
    }
    // After the last field: the whole payload has been read.
    void Finish() {
        if (Error.empty() && Pos != In.size())
            Error = "corrupt snapshot: " + std::to_string(In.size() - Pos) + " bytes after the last field";
    }

  private:
    // A field the file's version lacks: set to 0, nothing read.
    template <class T> bool Skip(T& x) {
        if (Absent) x = T{};
        return Absent;
    }
    // The little-endian number of size bytes at the read position; false once the read has failed.
    bool Read(const char* name, size_t size, uint64_t& v) {
        v = 0;
        if (!Have(name, size)) return false;
        for (size_t i = 0; i < size; ++i) v |= uint64_t(In[Pos + i]) << (8 * i);
        Pos += size;
        return true;
    }
    // The first error sticks: from then on this returns false, so later fields are neither read
    // nor changed and the message still names the first one at fault. Pos moves only after a check
    // against the remainder, so the subtraction cannot wrap.
    bool Have(const char* name, size_t size) {
        if (!Error.empty()) return false;
        if (size <= In.size() - Pos) return true;
        Error = "truncated snapshot: " + std::string(name) + " (byte " + std::to_string(Offset()) +
                ") is cut short";
        return false;
    }
    bool InRange(const char* name, uint64_t v, uint64_t low, uint64_t high) {
        if (v >= low && v <= high) return true;
        Bad(name, std::to_string(v), RangeText(double(low), double(high)));
        return false;
    }
    // The field just read holds a value out of its range.
    void Bad(const char* name, const std::string& value, const std::string& range) {
        if (Error.empty())
            Error = "corrupt snapshot: " + std::string(name) + " is " + value + ", not " + range;
    }
    // Counted from the start of the file, as in SnapshotLayout, so a byte given in a message can
    // be looked up in that table.
    size_t Offset() const { return HeaderSize + Pos; }

    std::span<const uint8_t> In;
    uint32_t Version;
    size_t Pos = 0;
    bool Absent = false;
};

void PutU32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(v >> (8 * i));
}

// Each byte is widened to uint32_t before the shift; as a plain int, a top byte of 0x80 or more
// would be shifted into the sign bit.
uint32_t GetU32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// The payload's size for a version, walked over any machine (the fields' sizes do not depend on it).
TSizer PayloadSize(uint32_t version, const TMachine& any, std::span<const uint8_t> session = {}) {
    TSizer sizer(version);
    const TPacing pacing;
    VisitSnapshot(sizer, any, pacing, session);
    return sizer;
}

} // namespace

std::vector<TSnapshotField> SnapshotLayout() {
    TLayout layout;
    auto m = std::make_unique<const TMachine>();
    const TPacing pacing;
    std::span<const uint8_t> session;
    VisitSnapshot(layout, *m, pacing, session);
    return layout.Fields;
}

// Leaves room for the header, appends the payload, then fills the header in, since the length and
// the checksum are known only at the end.
std::vector<uint8_t> EncodeSnapshot(const TMachine& m, const TPacing& pacing,
                                    std::span<const uint8_t> session) {
    // An origin not made relative to the moment of saving (or older than the bound) is moved there, with
    // the count run so far: pacing then starts afresh at the load instead of waiting or racing.
    TPacing saved = pacing;
    // With OriginNs 5000 and Cycles 900, the file gets OriginNs 0 and OriginCycles 900. The change
    // is made to a copy; the caller's pacing stays as it is.
    if (saved.OriginNs > 0 || saved.OriginNs < -MaxSnapshotOriginAgeNs) {
        saved.OriginCycles = saved.Cycles;
        saved.OriginNs = 0;
    }
    std::vector<uint8_t> out(HeaderSize);
    out.reserve(HeaderSize + PayloadSize(SnapshotVersion, m).Size + session.size());
    TWriter w(out);
    VisitSnapshot(w, m, saved, session);
    std::copy(std::begin(Magic), std::end(Magic), out.begin());
    PutU32(out.data() + 8, SnapshotVersion);
    PutU32(out.data() + 12, uint32_t(out.size() - HeaderSize));
    // The CRC covers the payload alone. The magic, version and length are outside it and are
    // checked one by one on loading.
    PutU32(out.data() + 16, Crc32(out.data() + HeaderSize, out.size() - HeaderSize));
    return out;
}

// The checks go from the outside in, each making the next one possible: magic, header, version,
// length, checksum, then the values. The payload is walked twice, first into scratch objects and
// then into the caller's, which is what makes a failed load change nothing.
bool DecodeSnapshot(std::span<const uint8_t> bytes, TMachine& m, TPacing& pacing, std::string& error,
                    std::vector<uint8_t>* session) {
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
    // The version is settled before the length, because the expected size depends on it.
    uint32_t version = GetU32(bytes.data() + 8);
    if (version < OldestSnapshotVersion || version > SnapshotVersion) {
        error = "snapshot of version " + std::to_string(version) + ": this QEL reads versions " +
                std::to_string(OldestSnapshotVersion) + " to " + std::to_string(SnapshotVersion);
        return false;
    }
    // The machine the file is read into first: a value out of range then changes nothing of m.
    auto scratch = std::make_unique<TMachine>();
    const TSizer size = PayloadSize(version, *scratch);
    uint64_t length = GetU32(bytes.data() + 12);
    if (length < size.Size || (!size.Variable && length != size.Size)) {
        error = "corrupt snapshot: a payload of " + std::to_string(length) + " bytes where version " +
                std::to_string(version) + " has " + (size.Variable ? "at least " : "") +
                std::to_string(size.Size);
        return false;
    }
    std::span<const uint8_t> payload = bytes.subspan(HeaderSize);
    // After this test and the next, the payload is exactly as long as the header says, so the
    // checksum and the reader work on the same bytes.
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

    // Starts as a copy of the caller's pacing, so anything TPacing holds beyond the fields walked
    // has the same value here as in the final read.
    TPacing checked = pacing;
    std::vector<uint8_t> scratchSession;
    TReader check(payload, version);
    VisitSnapshot(check, *scratch, checked, scratchSession);
    check.Finish();
    // The count run may not lie far ahead of the clock's target, or the machine would wait that long.
    if (check.Error.empty()) {
        // The origin is relative to the moment of loading, so "now" is 0. The counts are unsigned:
        // testing for Cycles above the target first keeps the subtraction from wrapping when the
        // machine is behind. The allowance scales with the speed; at a factor of 0.5 it is half of
        // ClockRate in cycles.
        uint64_t target = CycleTarget(checked, 0);
        if (checked.Cycles > target && checked.Cycles - target > uint64_t(ClockRate * checked.SpeedFactor))
            check.Error = "corrupt snapshot: Pacing.Cycles lies " + std::to_string(checked.Cycles - target) +
                          " cycles ahead of the clock, more than a second at speed " +
                          Number(checked.SpeedFactor);
    }
    if (!check.Error.empty()) {
        error = check.Error;
        return false;
    }

    // Every value is good: read again, now into m, pacing and the session's state.
    TReader load(payload, version);
    VisitSnapshot(load, m, pacing, session ? *session : scratchSession);
    return true;
}

// No session is passed, so the file holds a block of length 0; LoadSnapshotFile likewise ignores
// any block it finds.
bool SaveSnapshotFile(const std::string& path, const TMachine& m, const TPacing& pacing, std::string& error) {
    return WriteFileAtomically(path, EncodeSnapshot(m, pacing), error);
}

bool LoadSnapshotFile(const std::string& path, TMachine& m, TPacing& pacing, std::string& error) {
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO, and O_NOCTTY
    // keeps a terminal from becoming the controlling one. Both are then refused by the S_ISREG
    // test.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = path + ": " + (errno == ENOENT ? "no such file" : "cannot open the file");
        return false;
    }
    struct stat info {};
    // The test is made on the open descriptor rather than the path, so it concerns the very file
    // that is read below.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        error = path + ": not a regular file";
        return false;
    }
    // One byte more than allowed tells a full file from one too large: 1048576 bytes pass, while a
    // larger file fills the buffer and is refused without being read to its end.
    std::vector<uint8_t> bytes(MaxSnapshotFileSize + 1);
    size_t got = 0;
    // read may return fewer bytes than asked for, or be interrupted by a signal, so it is repeated
    // until the end of the file or a full buffer.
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
