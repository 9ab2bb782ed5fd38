#pragma once

#include <optional>
#include <string>

// The program's options. --help, --version and --autostart do their work and end the program
// without touching the display, the settings or the single-instance lock; anything else that
// is not empty prints the usage to stderr. Returns the exit code when the program is to end
// now (0 done, 1 failed, 2 wrong usage), nothing when it is to start.
std::optional<int> HandleCommandLine(int argc, const char* const* argv, const std::string& version);

// The desktop entry that starts the program at `executable` with the session.
std::string AutostartEntry(const std::string& executable);
