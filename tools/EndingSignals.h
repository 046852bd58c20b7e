#pragma once

// Removal of a half-written file when SIGINT (Ctrl-C), SIGTERM (a kill) or
// SIGHUP (a closed terminal) ends the program before the file's owner can
// remove it. A signal the program was started with ignored (nohup ignores
// SIGHUP, a shell's background job SIGINT) stays ignored: the caller asked
// for the program to run on through it. One file at a time.

#include <sys/types.h>

// Creates `path` (it must not exist) for writing, with the ending signals
// held back until it is known, so that none can end the program between the
// file appearing and its removal being arranged. -1, with errno, on failure.
int createRemovedOnEndingSignal (const char* path, mode_t mode);

// The file is no longer the program's to remove (moved into place, or
// removed by its owner); the signals' former handling comes back.
void forgetRemovalOnEndingSignal();
