#pragma once

#include <string>
#include <string_view>

class TFmMein;

// The settings file: the executable's path with its extension replaced by ".ini" (".ini"
// appended when the file name has none).
std::string SettingsFilePath(std::string_view exeName);

// The settings file of this run: SettingsFilePath of the executable, moved into the settings
// folder that the platform settled at start-up when it named one.
std::string ProgramSettingsFile();

// Reads the five options and the window position, handing each value to its setter as soon
// as it is read. A missing file or key, or a value that is not a number, gives the default.
void ReadSettings(TFmMein& form);

// Writes all seven keys, changed or not. The first write that fails raises
// "<path> に書き込めません" and the remaining keys are not written.
void WriteSettings(const TFmMein& form);
