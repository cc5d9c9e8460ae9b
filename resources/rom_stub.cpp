// The monitor ROM is not built in yet: the machine starts with an all-zero ROM.
#include "resources/resources.h"

namespace qel {

std::span<const uint8_t> RomResource() { return {}; }

} // namespace qel
