// SPDX-License-Identifier: MIT
// The one catalogue of what QEL tells its user: every note of the session and the fixed messages of its
// errors, each with a stable id, in English and Russian. Every host words notes through it (the window,
// the page, the libretro core, the runner); none words or drops one itself. The page takes its notes
// worded in its language from the session, so no host keeps a copy of its own.
#pragma once

#include "shell/session.h"

#include <string>
#include <string_view>

namespace qel {

enum class TLanguage : uint8_t { English, Russian };

// "ru", "ru_RU", "ru-RU.UTF-8" and the like: Russian; anything else English.
TLanguage LanguageFromCode(std::string_view code);

// The note's stable id ("paused", "speed", ...): the same in every version and every language.
std::string_view NoteId(TNoteKind kind);

// Whether the note tells of a failure (shown as an error, and kept until read where a host can).
bool NoteIsError(TNoteKind kind);

// The note as the user reads it. Numbers as people write them: "Speed ×1000", "Rewind −3.0 s".
std::string NoteText(const TNote& note, TLanguage language);

// A fixed error message of the shell ("Read beyond end of file", ...) in the language; a message the
// catalogue does not hold (one that names a file or the system's reason) comes back as it is, with its
// known parts translated.
std::string ErrorText(std::string_view english, TLanguage language);

// A speed factor as people write it: 1000, 13.7, 0.35.
std::string FactorText(double factor);

} // namespace qel
