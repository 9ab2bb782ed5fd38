// The Windows program reads no options: a windowed program has no console to answer --help or
// --version on, and the user starts it with the session from the Startup folder. Arguments a
// shortcut passes are ignored, as they always were.
#include "app/entry/CommandLine.h"

std::optional<int> HandleCommandLine(int /*argc*/, const char* const* /*argv*/,
                                     const std::string& /*version*/) {
  return std::nullopt;
}
