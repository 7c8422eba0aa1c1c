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

#include "platform/Export.h"

namespace lumivane {

// For each of SIGINT, SIGTERM, SIGHUP and SIGQUIT: installs a handler that
// removes the named new files of every save in progress
// (RemoveUnfinishedFiles), then restores the signal's default action and
// raises it again, so that the program still ends with the usual status for
// the signal. A signal that is ignored when this is called (as nohup leaves
// SIGHUP) stays ignored; a handler the program had set for one of the four
// is replaced. Other signals are not touched: a program that writes to pipes
// or near a file size limit may want to ignore SIGPIPE and SIGXFSZ itself, so
// that such a write fails with an error the save reports instead.
LUMIVANE_API void InstallSaveSignalCleanup();

}  // namespace lumivane
