// SPDX-License-Identifier: MIT
// Snapshots: the whole machine and its pacing in one versioned file, to be saved and loaded later.
//
// The file: the magic "QELSNAP" and 0x1A, then little-endian the format version, the length of the
// payload and its CRC-32, then the payload, field by field as docs/snapshot-format.md lays it out. The
// fields are listed once, in snapshot.cpp; writing, reading, the payload's size and SnapshotLayout (from
// which the document's table is checked) all come from that one list. Version 2 appends the instruction
// count and a block of the session's own state to version 1; a version-1 file loads with both empty.
// Version 3 gives the block its content (the session's fields, listed in shell/session.cpp); the block
// of a version-2 file, which no session filled, is passed over. A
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
#include "shell/state_fields.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace qel {

constexpr uint32_t SnapshotVersion = 3;         // the version written
constexpr uint32_t OldestSnapshotVersion = 1;   // the oldest version read
constexpr size_t MaxSnapshotFileSize = 1 << 20; // well above a snapshot's size; larger files are refused
// How far back the pacing origin may lie: more is a corrupt file (or a saver that did not rebase).
constexpr int64_t MaxSnapshotOriginAgeNs = 86'400'000'000'000;
// The slowest speed factor a snapshot may hold: far below what F7 reaches (about 0.09). A smaller one
// stalls the machine for the better part of an hour per emulated second, and is taken for corruption.
constexpr double MinSnapshotSpeedFactor = 0.001;

// One field of the payload as the file lays it out (the latest version).
using TSnapshotField = TStateField;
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
// checkSession, when given, is shown the session block before anything is changed: false (and its
// message) refuses the file as a bad field would.
using TSessionCheck =
    std::function<bool(std::span<const uint8_t> session, uint32_t version, std::string& error)>;
bool DecodeSnapshot(std::span<const uint8_t> bytes, TMachine& m, TPacing& pacing, std::string& error,
                    std::vector<uint8_t>* session = nullptr, const TSessionCheck& checkSession = {});

// The machine's running state and the pacing's cycle count (the parts time travel keeps: no images, no
// pacing clock, no session), from the snapshot's own list of fields: its size in bytes, written (appended
// to out) and read back (nothing is checked: the bytes are the writer's own).
size_t RunningStateSize();
void WriteRunningState(const TMachine& m, uint64_t cycles, std::vector<uint8_t>& out);
void ReadRunningState(std::span<const uint8_t> bytes, TMachine& m, uint64_t& cycles);

// Writes the snapshot atomically (util/output_file.h): a failure leaves the old file as it was.
bool SaveSnapshotFile(const std::string& path, const TMachine& m, const TPacing& pacing, std::string& error);

// Reads the named file's bytes without blocking (the rules of LoadSnapshotFile below), not decoded.
bool ReadSnapshotFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);

// Reads the named file without blocking (a FIFO or device is refused, as is anything but a regular file
// or more than MaxSnapshotFileSize bytes) and decodes it; all or nothing, as DecodeSnapshot.
bool LoadSnapshotFile(const std::string& path, TMachine& m, TPacing& pacing, std::string& error);

} // namespace qel
