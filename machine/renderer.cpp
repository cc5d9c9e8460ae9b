#include "machine/renderer.h"

namespace qel {

void RenderScreen(TMachine&) {}

} // namespace qel
