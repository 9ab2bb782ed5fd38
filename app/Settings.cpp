/*
 * Moves the user's options and the window position between the main window and an ini file. The
 * window calls ReadSettings from its create handler and WriteSettings from its destroy handler,
 * and both look the path up afresh. Values go in through the form's setters but come out straight
 * from its controls.
 */
#include "app/Settings.h"

#include "app/UnMein.h"
#include "platform/core/runtime/StrUtils.h"
#include "platform/core/vcl/Application.h"
#include "platform/core/vcl/IniFile.h"
#include "platform/core/winapi/System.h"

namespace {

// These names are the file format: with a renamed key, ReadSettings falls back to the default for
// values saved earlier.
constexpr const char* kOptions = "Ope";
constexpr const char* kShowFirst = "FormOpen";
constexpr const char* kChooseName = "File1";
constexpr const char* kPause = "See";
constexpr const char* kOpenAfter = "Open";
constexpr const char* kSameNameMode = "File2";
constexpr const char* kWindow = "Form";
constexpr const char* kTop = "Top";
constexpr const char* kLeft = "Left";

}  // namespace

std::string SettingsFilePath(std::string_view exeName) {
  return platform::ChangeFileExt(exeName, ".ini");
}

std::string ProgramSettingsFile() {
  const std::string exeName = platform::Application().ExeName();
  const std::string folder = platform::System::Current().GetBackend().Folders().settings;
  if (folder.empty()) return SettingsFilePath(exeName);
  // Only the file name survives the move: /opt/q/quillnest with the folder /home/u/cfg gives
  // /home/u/cfg/quillnest.ini.
  return platform::IncludeTrailingPathDelimiter(folder) +
         platform::ExtractFileName(SettingsFilePath(exeName));
}

void ReadSettings(TFmMein& form) {
  const platform::TIniFile ini(ProgramSettingsFile());
  form.SetShowFirst(ini.ReadBool(kOptions, kShowFirst, true));
  form.SetChooseName(ini.ReadBool(kOptions, kChooseName, false));
  form.SetPause(ini.ReadBool(kOptions, kPause, false));
  form.SetOpenAfter(ini.ReadBool(kOptions, kOpenAfter, true));
  form.SetSameNameMode(ini.ReadInteger(kOptions, kSameNameMode, 0));
  // Used as stored, without a check against the screen.
  form.SetTop(ini.ReadInteger(kWindow, kTop, form.Top()));
  form.SetLeft(ini.ReadInteger(kWindow, kLeft, form.Left()));
}

void WriteSettings(const TFmMein& form) {
  platform::TIniFile ini(ProgramSettingsFile());
  ini.WriteBool(kOptions, kShowFirst, form.cb1->Checked());
  ini.WriteBool(kOptions, kChooseName, form.CB2->Checked());
  // The pause option has no check box; the menu item itself is its only store.
  ini.WriteBool(kOptions, kPause, form.mnStop->Checked());
  ini.WriteBool(kOptions, kOpenAfter, form.CB3->Checked());
  ini.WriteInteger(kOptions, kSameNameMode, form.RG1->ItemIndex());
  ini.WriteInteger(kWindow, kTop, form.Top());
  ini.WriteInteger(kWindow, kLeft, form.Left());
}
