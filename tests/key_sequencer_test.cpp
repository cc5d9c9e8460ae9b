// SPDX-License-Identifier: MIT
// The window's own typing for load-and-run: the monitor line built from a game's RKP header, and the
// key sequence played tick by tick.
#include "shell/key_sequencer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qel {
namespace {

TEST(KeySequencer, LoadAndRunLineStartsAtTheBlocksFirstAddress) {
    struct TCase {
        std::vector<uint8_t> File;
        std::string Script;
    };
    for (const TCase& c : std::vector<TCase>{
             {{0x30, 0x00, 0x30, 0x07, 0x3E}, "<wait 300ms>I<Enter>G3000<Enter>"},
             {{0xAB, 0xCD, 0xAB, 0xCD}, "<wait 300ms>I<Enter>GABCD<Enter>"},
             {{0x00, 0x05, 0x00}, ""}, // no whole header
             {{}, ""},
         })
        EXPECT_EQ(LoadAndRunScript(c.File), c.Script);
}

// Each key is held, then released, in typed order; the sequence ends, and a cancel ends it at once.
TEST(KeySequencer, PlaysTheKeysInOrderTickByTick) {
    TKeySequencer sequencer;
    std::string error;
    ASSERT_TRUE(sequencer.Start("G1<Enter>", error)) << error;
    std::string typed;
    uint8_t last = 0;
    int ticks = 0;
    while (sequencer.Busy()) {
        TVirtualKeys down = sequencer.NextTick();
        ASSERT_LE(down.count(), 1u);
        uint8_t key = 0;
        for (int vk = 0; vk < 256; ++vk)
            if (down[size_t(vk)]) key = uint8_t(vk);
        if (key != 0 && key != last) typed += char(key);
        last = key;
        ASSERT_LT(++ticks, 100);
    }
    EXPECT_EQ(typed, "G1\r");
    EXPECT_TRUE(sequencer.NextTick().none());

    ASSERT_TRUE(sequencer.Start("ABC", error));
    EXPECT_TRUE(sequencer.NextTick()['A']);
    sequencer.Cancel();
    EXPECT_FALSE(sequencer.Busy());
    EXPECT_TRUE(sequencer.NextTick().none());
    EXPECT_FALSE(sequencer.Start("<nonsense>", error));
    EXPECT_FALSE(error.empty());
}

} // namespace
} // namespace qel
