// SPDX-License-Identifier: MIT
// qel-headless's command line (util/command_line.h's rules) and the checks of its files before a run.
#pragma once

#include "shell/headless.h"

#include <string>
#include <vector>

namespace qel {

// Parses the command line (without the program name); false and a message on a usage error. With
// --help or --version anywhere, only options.Help or options.Version is set.
bool ParseHeadlessArgs(const std::vector<std::string>& args, THeadlessOptions& options, std::string& error);

// Checks, before the run, that every output can be written where it is named (util/output_file.h's
// rules: the folder is there, the target is no directory), that no two outputs name one file, and that
// the sound of the longest run fits a WAV file. False and a message naming the file and the reason.
bool CheckHeadlessFiles(const THeadlessOptions& options, std::string& error);

extern const char* const HeadlessUsage;

} // namespace qel
