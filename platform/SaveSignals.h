// Clean-up of unfinished saves when a signal ends the program.
//
// A save (TReplacingFileStream, and so every WritePngFile) puts its new
// content in a new file beside the target. Where the file system has unnamed
// files that file vanishes with the process, whatever ends it; elsewhere it
// has a short hidden name until the save is complete, and a program ended by
// a signal half-way would leave it behind. A program that may be ended that
// way (a console tool, a service) calls InstallSaveSignalCleanup once, early,
// before it starts saving.
#pragma once

#include <vector>

#include "platform/Export.h"

namespace lumivane {

// For each signal whose default action ends the program and that can be
// caught (EndingSignals): installs a handler that removes the named new
// files of every save in progress (RemoveUnfinishedFiles), then restores the
// signal's default action and raises it again, so that the program still
// ends with the usual status for the signal. A signal that is ignored when
// this is called (as nohup leaves SIGHUP) stays ignored; a handler the
// program had set for one of them is replaced. A program that writes to
// pipes or near a file size limit may still ignore SIGPIPE and SIGXFSZ
// afterwards, so that such a write fails with an error the save reports
// instead.
LUMIVANE_API void InstallSaveSignalCleanup();

// The signals InstallSaveSignalCleanup handles, and that an in-place
// overwrite holds back until it is complete: every signal whose default is
// to end the program (with or without a core file) and that can be caught or
// held back, the real-time ones included. Not among them are the signals the
// processor raises for a fault in the program itself (SIGSEGV, SIGBUS,
// SIGILL, SIGFPE, SIGTRAP, SIGSYS): a handler would run in a program already
// broken, and would hide the reports of debuggers and sanitizers.
LUMIVANE_API std::vector<int> EndingSignals();

}  // namespace lumivane
