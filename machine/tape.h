// The tape-load trap: at a fetch of TapeLoadTrapAddress, where the monitor would read a block from tape,
// the machine stops (TStopReason::TapeLoad) and the host answers with the bytes of an RKP file, which go
// straight into memory. RKP layout (big-endian numbers): first address, last address, the data bytes,
// two bytes that are skipped, the checksum.
#pragma once

#include "machine/machine.h"

#include <cstddef>
#include <span>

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

} // namespace qel
