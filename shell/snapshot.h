// SPDX-License-Identifier: MIT
// Snapshots: the whole machine and its pacing in one versioned file, to be saved and loaded later.
//
// The file: the magic "QELSNAP" and 0x1A, then little-endian the format version, the length of the
// payload and its CRC-32, then the payload: the processor (registers, flags, INTE), TotalCycles, RAM, the
// ROM and character-generator images in use, the CRT controller, the keyboard port (matrix and column
// select), FrameCounter, TrapServed, and the pacing's speed factor and 64-bit cycle counts. A file that
// is truncated, of another version or corrupt is refused with a message and changes nothing.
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

constexpr uint32_t SnapshotVersion = 1;
constexpr size_t MaxSnapshotFileSize = 1 << 20; // well above a snapshot's size; larger files are refused
// How far back the pacing origin may lie: more is a corrupt file (or a saver that did not rebase).
constexpr int64_t MaxSnapshotOriginAgeNs = 86'400'000'000'000;

// The file's bytes for this machine and pacing (pacing.OriginNs relative to the moment of saving, see
// above). An origin that is not (after the moment of saving, or older than MaxSnapshotOriginAgeNs) is
// stored as the moment of saving with the cycles run so far, so the loaded pacing starts afresh.
std::vector<uint8_t> EncodeSnapshot(const TMachine& m, const TPacing& pacing);

// Reads a snapshot into m and pacing (OriginNs relative to 0, the moment of loading); on failure returns
// false with a message and leaves both untouched. Pacing whose cycle count lies more than a second of
// emulated time ahead of its own clock is refused: the machine would stand still that long. The listener and
// the drawn frame of m are kept.
bool DecodeSnapshot(std::span<const uint8_t> bytes, TMachine& m, TPacing& pacing, std::string& error);

// Writes the snapshot atomically (shell/atomic_file.h): a failure leaves the old file as it was.
bool SaveSnapshotFile(const std::string& path, const TMachine& m, const TPacing& pacing, std::string& error);

// Reads the named file's bytes without blocking (the rules of LoadSnapshotFile below), not decoded.
bool ReadSnapshotFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);

// Reads the named file without blocking (a FIFO or device is refused, as is anything but a regular file
// or more than MaxSnapshotFileSize bytes) and decodes it; all or nothing, as DecodeSnapshot.
bool LoadSnapshotFile(const std::string& path, TMachine& m, TPacing& pacing, std::string& error);

} // namespace qel
