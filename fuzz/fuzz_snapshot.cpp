// SPDX-License-Identifier: MIT
// The snapshot loader: every input is refused with a message or loads a machine that then runs. Each
// input is tried as it is and again with its length and checksum made to match, so that mutations get
// past the checksum to the values behind it.
#include "fuzz/fuzz_machine_run.h"
#include "fuzz/fuzz_support.h"
#include "shell/crc32.h"
#include "shell/snapshot.h"

#include <cstdlib>

namespace {

void LoadAndRun(std::span<const uint8_t> bytes) {
    using namespace qel;
    auto m = fuzz::NewMachine();
    TPacing pacing;
    std::vector<uint8_t> session;
    std::string error;
    if (!DecodeSnapshot(bytes, *m, pacing, error, &session)) {
        if (error.empty()) std::abort(); // a refusal always says why
        return;
    }
    // What loads encodes back to the same bytes (a file of an older version: to a file of the same
    // state), and runs.
    std::vector<uint8_t> again = EncodeSnapshot(*m, pacing, session);
    if (bytes[8] == SnapshotVersion) {
        if (!std::equal(again.begin(), again.end(), bytes.begin(), bytes.end())) std::abort();
    } else {
        auto copy = fuzz::NewMachine();
        TPacing copyPacing;
        std::vector<uint8_t> copySession;
        if (!DecodeSnapshot(again, *copy, copyPacing, error, &copySession)) std::abort();
        if (EncodeSnapshot(*copy, copyPacing, copySession) != again) std::abort();
    }
    (void)CycleTarget(pacing, 20'000'000);
    fuzz::RunFrames(*m, 1, {}, {});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LoadAndRun({data, size});
    if (size >= 20) {
        std::vector<uint8_t> fixed(data, data + size);
        uint32_t length = uint32_t(size - 20), crc = qel::Crc32(fixed.data() + 20, length);
        for (int i = 0; i < 4; ++i) {
            fixed[12 + i] = uint8_t(length >> (8 * i));
            fixed[16 + i] = uint8_t(crc >> (8 * i));
        }
        LoadAndRun(fixed);
    }
    return 0;
}
