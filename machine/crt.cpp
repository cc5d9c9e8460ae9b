#include "machine/crt.h"

namespace qel {

uint8_t CrtReadRegister(TCrtState&, uint16_t) { return 0; }
void CrtWriteRegister(TCrtState&, uint16_t, uint8_t) {}

} // namespace qel
