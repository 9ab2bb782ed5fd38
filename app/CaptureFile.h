#pragma once

#include <string>
#include <string_view>

// The capture file used when the user does not name one: beside the executable.
inline constexpr const char* kCaptureFileName = "quillnest.txt";

// The executable's directory joined to kCaptureFileName by exactly one "/".
std::string DefaultCaptureFile(std::string_view exeName);

// The default capture file of this run: DefaultCaptureFile of the executable, or
// kCaptureFileName in the capture folder that the platform settled at start-up.
std::string ProgramCaptureFile();

// True when something other than a directory exists at the path: only then is there a
// same-name question to settle.
bool FileExistsAt(const std::string& path);
