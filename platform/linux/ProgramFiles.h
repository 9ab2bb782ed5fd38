#pragma once

#include <string>

#include "platform/core/Backend.h"

namespace platform::linux_services {

// The running program's full path. Throws std::system_error naming the reason when it cannot
// be read (a path longer than the system allows, no /proc): nothing is guessed in its place.
std::string ReadExecutablePath();

// Where the program at `executable` keeps its settings and default capture file:
// - beside the executable (both folders empty) when its settings file is already there, or
//   when it runs from anywhere but an installed prefix and may write the folder it is in. In
//   a folder that other users may write, only a settings file of the user's own (or of the
//   folder's owner) counts, and the folder alone makes no portable copy;
// - otherwise, for an installed copy (in <prefix>/bin, with its desktop entry
//   <prefix>/share/applications/<desktopId>.desktop) or a folder it may not write: settings in
//   $XDG_CONFIG_HOME/<name> (~/.config/<name>) and captures in the documents folder that
//   user-dirs.dirs names, else the home folder. Missing folders are created with mode 0700; a
//   folder that cannot be created is left for the first write there to report.
// A folder counts as writable by the rule of the settings writer: some write bit, and the
// effective user may write and search it. With no home folder at all, both stay beside the
// executable.
ProgramFolders ChooseProgramFolders(const std::string& executable, const std::string& name,
                                    const std::string& desktopId);

// Creates `path` and any missing folders above it, each with `mode`; folders that exist are
// left as they are. Returns 0 or the errno of the first failure.
int MakeFolders(const std::string& path, unsigned mode);

}  // namespace platform::linux_services
