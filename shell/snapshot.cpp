// SPDX-License-Identifier: MIT
#include "shell/snapshot.h"

#include "shell/state_fields.h"

#include "util/crc32.h"
#include "util/file_read.h"
#include "util/output_file.h"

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
    auto& c = m.Cpu;
    v.Part(TStatePart::Machine);
    v.U8("Cpu.A", c.A);
    v.U8("Cpu.B", c.B);
    v.U8("Cpu.C", c.C);
    v.U8("Cpu.D", c.D);
    v.U8("Cpu.E", c.E);
    v.U8("Cpu.H", c.H);
    v.U8("Cpu.L", c.L);
    v.U16("Cpu.SP", c.SP);
    v.U16("Cpu.PC", c.PC);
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

    v.Part(TStatePart::Clock);
    v.F64("Pacing.SpeedFactor", pacing.SpeedFactor, MinSnapshotSpeedFactor, MaxSpeedFactor);
    v.Part(TStatePart::Cycles);
    v.U64("Pacing.Cycles", pacing.Cycles);
    v.Part(TStatePart::Clock);
    v.U64("Pacing.OriginCycles", pacing.OriginCycles);
    v.I64("Pacing.OriginNs", pacing.OriginNs, -MaxSnapshotOriginAgeNs, 0);

    v.Part(TStatePart::Machine);
    v.Bytes("Ram", m.Ram);
    v.Part(TStatePart::Images);
    v.Bytes("RomImage", m.RomImage);
    v.Bytes("FontImage", m.FontImage);

    v.Since(2);
    v.Part(TStatePart::Machine);
    v.U64("InstructionCount", m.InstructionCount);
    v.Part(TStatePart::Session);
    v.Block("Session", session);
}

void PutU32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(v >> (8 * i));
}

// Each byte is widened to uint32_t before the shift; as a plain int, a top byte of 0x80 or more
// would be shifted into the sign bit.
uint32_t GetU32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// The payload's size for a version, walked over any machine (the fields' sizes do not depend on it).
TStateSizer PayloadSize(uint32_t version, const TMachine& any, std::span<const uint8_t> session = {}) {
    TStateSizer sizer(version);
    const TPacing pacing;
    VisitSnapshot(sizer, any, pacing, session);
    return sizer;
}

} // namespace

namespace {
const TPartMask RunningParts = TPartMask::Of({TStatePart::Machine, TStatePart::Cycles});
}

size_t RunningStateSize() {
    static const size_t size = [] {
        auto m = std::make_unique<const TMachine>();
        const TPacing pacing;
        std::span<const uint8_t> session;
        TStateSizer sizer(SnapshotVersion, RunningParts);
        VisitSnapshot(sizer, *m, pacing, session);
        return sizer.Size;
    }();
    return size;
}

void WriteRunningState(const TMachine& m, uint64_t cycles, std::vector<uint8_t>& out) {
    TPacing pacing;
    pacing.Cycles = cycles;
    std::span<const uint8_t> session;
    TStateWriter w(out, RunningParts);
    VisitSnapshot(w, m, pacing, session);
}

void ReadRunningState(std::span<const uint8_t> bytes, TMachine& m, uint64_t& cycles) {
    TPacing pacing;
    std::vector<uint8_t> session;
    TStateReader r(bytes, SnapshotVersion, RunningParts);
    VisitSnapshot(r, m, pacing, session);
    cycles = pacing.Cycles;
}

std::vector<TSnapshotField> SnapshotLayout() {
    TStateLayout layout(HeaderSize);
    auto m = std::make_unique<const TMachine>();
    const TPacing pacing;
    std::span<const uint8_t> session;
    VisitSnapshot(layout, *m, pacing, session);
    return layout.Fields;
}

std::vector<uint8_t> EncodeSnapshot(const TMachine& m, const TPacing& pacing,
                                    std::span<const uint8_t> session) {
    // An origin not made relative to the moment of saving (or older than the bound) is moved there, with
    // the count run so far: pacing then starts afresh at the load instead of waiting or racing.
    TPacing saved = pacing;
    if (saved.OriginNs > 0 || saved.OriginNs < -MaxSnapshotOriginAgeNs) {
        saved.OriginCycles = saved.Cycles;
        saved.OriginNs = 0;
    }
    std::vector<uint8_t> out(HeaderSize);
    out.reserve(HeaderSize + PayloadSize(SnapshotVersion, m).Size + session.size());
    TStateWriter w(out);
    VisitSnapshot(w, m, saved, session);
    std::copy(std::begin(Magic), std::end(Magic), out.begin());
    PutU32(out.data() + 8, SnapshotVersion);
    PutU32(out.data() + 12, uint32_t(out.size() - HeaderSize));
    PutU32(out.data() + 16, Crc32(out.data() + HeaderSize, out.size() - HeaderSize));
    return out;
}

namespace {

// The header and the payload's frame: magic, version, length, checksum. The payload on success.
bool CheckFrame(std::span<const uint8_t> bytes, const TMachine& any, uint32_t& version,
                std::span<const uint8_t>& payload, std::string& error) {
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
    version = GetU32(bytes.data() + 8);
    if (version < OldestSnapshotVersion || version > SnapshotVersion) {
        error = "snapshot of version " + std::to_string(version) + ": this QEL reads versions " +
                std::to_string(OldestSnapshotVersion) + " to " + std::to_string(SnapshotVersion);
        return false;
    }
    const TStateSizer size = PayloadSize(version, any);
    uint64_t length = GetU32(bytes.data() + 12);
    if (length < size.Size || (!size.Variable && length != size.Size)) {
        error = "corrupt snapshot: a payload of " + std::to_string(length) + " bytes where version " +
                std::to_string(version) + " has " + (size.Variable ? "at least " : "") +
                std::to_string(size.Size);
        return false;
    }
    payload = bytes.subspan(HeaderSize);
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
    return true;
}

} // namespace

bool DecodeSnapshot(std::span<const uint8_t> bytes, TMachine& m, TPacing& pacing, std::string& error,
                    std::vector<uint8_t>* session, const TSessionCheck& checkSession) {
    // The machine the file is read into first: a value out of range then changes nothing of m.
    auto scratch = std::make_unique<TMachine>();
    uint32_t version = 0;
    std::span<const uint8_t> payload;
    if (!CheckFrame(bytes, *scratch, version, payload, error)) return false;
    TPacing checked = pacing;
    std::vector<uint8_t> scratchSession;
    TStateReader check(payload, version, {}, HeaderSize);
    VisitSnapshot(check, *scratch, checked, scratchSession);
    check.Finish();
    // The count run may not lie far ahead of the clock's target, or the machine would wait that long.
    if (check.Error.empty()) {
        uint64_t target = CycleTarget(checked, 0);
        if (checked.Cycles > target && checked.Cycles - target > uint64_t(ClockRate * checked.SpeedFactor))
            check.Error = "corrupt snapshot: Pacing.Cycles lies " + std::to_string(checked.Cycles - target) +
                          " cycles ahead of the clock, more than a second at speed " +
                          StateNumber(checked.SpeedFactor);
    }
    if (check.Error.empty() && checkSession) checkSession(scratchSession, version, check.Error);
    if (!check.Error.empty()) {
        error = check.Error;
        return false;
    }

    // Every value is good: read again, now into m, pacing and the session's state.
    TStateReader load(payload, version, {}, HeaderSize);
    VisitSnapshot(load, m, pacing, session ? *session : scratchSession);
    return true;
}

// No session is passed, so the file holds a block of length 0; LoadSnapshotFile likewise ignores
// any block it finds.
bool SaveSnapshotFile(const std::string& path, const TMachine& m, const TPacing& pacing, std::string& error) {
    return WriteFileAtomically(path, EncodeSnapshot(m, pacing), error);
}

bool ReadSnapshotFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    TFileData file = ReadFileBounded(path, MaxSnapshotFileSize);
    if (!file.Ok()) {
        error = file.TooLarge ? path + ": too large for a snapshot" : file.Error;
        return false;
    }
    bytes.assign(file.Bytes().begin(), file.Bytes().end());
    return true;
}

bool LoadSnapshotFile(const std::string& path, TMachine& m, TPacing& pacing, std::string& error) {
    TFileData file = ReadFileBounded(path, MaxSnapshotFileSize);
    if (!file.Ok()) {
        error = file.TooLarge ? path + ": too large for a snapshot" : file.Error;
        return false;
    }
    if (!DecodeSnapshot(file.Bytes(), m, pacing, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

} // namespace qel
