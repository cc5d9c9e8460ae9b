// The tape-load trap: at a fetch of 0xFB6F, where the monitor would read a block from tape, the host is
// asked for an RKP file whose block goes straight into memory. RKP layout (big-endian numbers): first
// address, last address, the data bytes, two bytes that are skipped, the checksum.
#pragma once

#include "machine/machine.h"

#include <stdexcept>

namespace qel {

// The platform's input/output error of the trap; its text is what the user sees.
class TInOutError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

void TapeLoadTrap(TMachine& m);

} // namespace qel
