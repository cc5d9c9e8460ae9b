// SPDX-License-Identifier: MIT
// The tape-load trap: at a fetch of TapeLoadTrapAddress, where the monitor would read a block from tape,
// the machine stops (TStopReason::TapeLoad) and the host answers with the bytes of an RKP file, which go
// straight into memory. RKP layout (big-endian numbers): first address, last address, the data bytes,
// two bytes that are skipped, the checksum.
#pragma once

#include "machine/machine.h"

#include <cstddef>
#include <span>
#include <vector>

namespace qel {

// The longest RKP file the trap can read: 4 address bytes, 65 536 data bytes, 2 skipped, 2 checksum.
constexpr size_t MaxTapeFileSize = 4 + 65536 + 2 + 2;

// The host's answer with a file's bytes: HL, DE and BC are cleared, then H, L, D, E, the data (written
// through the bus in address order, when DE >= HL), the two skipped bytes, B and C are taken in order.
// True when the block was complete: the trap is answered and the next run starts with the instruction at
// the trap address. False when the bytes ran out ("Read beyond end of file"): what was read stays in
// effect and the trap stays unanswered, so the next run stops there again. A host whose read failed
// part-way hands over the bytes it got and reports its own error.
bool LoadTapeBlock(TMachine& m, std::span<const uint8_t> bytes);

// The host's answer when the user cancels the choice: HL, DE and BC are cleared and the monitor goes on.
void CancelTapeLoad(TMachine& m);

// The tape-save trap: at a fetch of TapeSaveTrapAddress the monitor's block writer stops the machine
// (TStopReason::TapeSave) with HL = the first address, DE = the last, BC = the checksum to record and
// A = FF. The host writes the file and answers with FinishTapeSave: A = 0 when the block was saved, FF
// when it was not (a cancel or a failed write); the monitor then prints the block or NOT SAVED.
struct TTapeSaveBlock {
    uint16_t First = 0, Last = 0, Checksum = 0;
};
TTapeSaveBlock PendingTapeSave(const TMachine& m);

// The RKP file of the pending block, in the layout LoadTapeBlock reads: first and last address, the
// bytes first..last read through the bus (none when last < first), two spare bytes 00 00, the checksum.
std::vector<uint8_t> TapeSaveFile(TMachine& m);

// The host's answer to the save: the trap is served and the next run goes on with the monitor.
void FinishTapeSave(TMachine& m, bool saved);

} // namespace qel
