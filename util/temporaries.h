// SPDX-License-Identifier: MIT
// The temporary files of a program's outputs, removed when it is interrupted: on SIGINT, SIGTERM or
// SIGHUP each one still registered is unlinked and the program exits with 128 + the signal. The list is
// the one piece of process-wide state: a signal handler can reach nothing else.
#pragma once

namespace qel {

// Installs the handler for SIGINT, SIGTERM and SIGHUP. Programs call it once at the start.
void RemoveTemporariesOnSignals();

// Registers a temporary file's path; the slot to release it with, or -1 when the list is full (the file
// is then not removed on a signal).
int RegisterTemporary(const char* path);
void ReleaseTemporary(int slot);

} // namespace qel
