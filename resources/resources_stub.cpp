// Placeholder images until the ROM and the character set are built from their sources.
#include "resources/resources.h"

namespace qel {

std::span<const uint8_t> RomResource() { return {}; }
std::span<const uint8_t> FontResource() { return {}; }

} // namespace qel
