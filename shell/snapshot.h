// SPDX-License-Identifier: MIT
// Snapshots: the whole machine and its pacing in one versioned file, to be saved and loaded later.
//
// The file: the magic "QELSNAP" and 0x1A, then little-endian the format version, the length of the
// payload and its CRC-32, then the payload, field by field as docs/snapshot-format.md lays it out. The
// fields are listed once, in snapshot.cpp; writing, reading, the payload's size and SnapshotLayout (from
// which the document's table is checked) all come from that one list. Version 2 appends the instruction
// count and a block of the session's own state to version 1; a version-1 file loads with both empty. A
// file that is truncated, of another version or corrupt is refused with a message that names the field
// at fault, and changes nothing.
//
// The pacing clock is a host's own (monotonic, or the headless runner's virtual clock), so a snapshot
// keeps the pacing origin relative to the moment of saving: the saver passes pacing with its origin made
// relative to its "now" (ShiftOrigin(pacing, -now)), and the loader gets it back relative to 0 and
// rebases it to its own "now" (ShiftOrigin(pacing, now)). Pacing then goes on exactly where it stopped.
#pragma once

#include "machine/machine.h"
#include "shell/pacing.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qel {

constexpr uint32_t SnapshotVersion = 2;         // the version written
constexpr uint32_t OldestSnapshotVersion = 1;   // the oldest version read
constexpr size_t MaxSnapshotFileSize = 1 << 20; // well above a snapshot's size; larger files are refused
// How far back the pacing origin may lie: more is a corrupt file (or a saver that did not rebase).
constexpr int64_t MaxSnapshotOriginAgeNs = 86'400'000'000'000;
// The slowest speed factor a snapshot may hold: far below what F7 reaches (about 0.09). A smaller one
// stalls the machine for the better part of an hour per emulated second, and is taken for corruption.
constexpr double MinSnapshotSpeedFactor = 0.001;

// One field of the payload as the file lays it out (the latest version).
struct TSnapshotField {
    std::string Name;   // the machine's own name for it, e.g. "Crt.CursorColumn"
    size_t Offset = 0;  // from the start of the file
    size_t Size = 0;    // in bytes; for a block, the size of its length (its bytes follow)
    std::string Type;   // u8, u16, u32, u64, i64, f64, bit, bool, bytes or block
    std::string Values; // what a loader accepts
    uint32_t Since = 1; // the format version that added it
};
std::vector<TSnapshotField> SnapshotLayout();

// The file's bytes for this machine and pacing (pacing.OriginNs relative to the moment of saving, see
// above) and the session's own state (opaque here). An origin that is not (after the moment of saving,
// or older than MaxSnapshotOriginAgeNs) is stored as the moment of saving with the cycles run so far, so
// the loaded pacing starts afresh.
std::vector<uint8_t> EncodeSnapshot(const TMachine& m, const TPacing& pacing,
                                    std::span<const uint8_t> session = {});

// Reads a snapshot into m, pacing and (when given) session (OriginNs relative to 0, the moment of
// loading); on failure returns false with a message and leaves all three untouched. Pacing whose cycle
// count lies more than a second of emulated time ahead of its own clock is refused: the machine would
// stand still that long. The listener, the debugger and the drawn frame of m are kept.
bool DecodeSnapshot(std::span<const uint8_t> bytes, TMachine& m, TPacing& pacing, std::string& error,
                    std::vector<uint8_t>* session = nullptr);

// Writes the snapshot atomically (shell/atomic_file.h): a failure leaves the old file as it was.
bool SaveSnapshotFile(const std::string& path, const TMachine& m, const TPacing& pacing, std::string& error);

// Reads the named file without blocking (a FIFO or device is refused, as is anything but a regular file
// or more than MaxSnapshotFileSize bytes) and decodes it; all or nothing, as DecodeSnapshot.
bool LoadSnapshotFile(const std::string& path, TMachine& m, TPacing& pacing, std::string& error);

} // namespace qel
