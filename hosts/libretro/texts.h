// SPDX-License-Identifier: MIT
// The core's own words in the frontend's language: its options (for the frontend's Core Options menu)
// and the messages that are the core's rather than the session's notes (those come from the session's
// catalogue, shell/messages.h). English, and Russian when the frontend's language is Russian.
#pragma once

#include "shell/messages.h"

#include <libretro.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace qel {

TLanguage LanguageOfFrontend(unsigned retroLanguage); // a RETRO_LANGUAGE_* value

enum class TCoreText : uint8_t {
    NoSaveFolder,       // a block the monitor writes has nowhere to go
    TapeSaved,          // %1: the file
    TapeSavedBefore,    // %1: the file that already holds the same block
    NoTape,             // the monitor reads a tape and no content was loaded
    TapeOut,            // the frontend's disk control has taken the tape out
    LastTapeRead,       // every tape of the content has been read
    BadChecksum,        // %1: the file; %2: the checksum of its block; %3: the one it records
    TooLarge,           // %1: the file
    NoTapesListed,      // %1: the playlist
    CheatNotUnderstood, // %1: the code
};

// The text with %1, %2, %3 replaced by the arguments.
std::string CoreText(TCoreText text, TLanguage language, std::string_view a1 = {}, std::string_view a2 = {},
                     std::string_view a3 = {});

// The options in the language: the keys, values and defaults are the same in every language.
const retro_core_options_v2& CoreOptions(TLanguage language);

} // namespace qel
