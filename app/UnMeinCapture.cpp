#include <cstddef>
#include <memory>
#include <utility>

#include "app/CaptureFile.h"
#include "app/ScopedRelease.h"
#include "app/UnMein.h"
#include "app/Unkakunin.h"
#include "linelist/LightStr.h"
#include "linelist/LineWriter.h"
#include "platform/core/runtime/Exceptions.h"
#include "platform/core/runtime/StrUtils.h"
#include "platform/core/runtime/TextFile.h"
#include "platform/core/vcl/Application.h"
#include "platform/core/winapi/Clipboard.h"
#include "platform/core/winapi/ShellApi.h"

using platform::mrNo;
using platform::mrYes;

namespace {

// Added to a failed capture's message when the file is unchanged.
constexpr const char* kLeftAsItWas = "。ファイルは元のままです";

// Asks whether to append to or overwrite the existing file; mrYes, mrNo or mrCancel.
int AskSameName(const std::string& path) {
  TFmKakunin& dialog = platform::Application().CreateForm(FmKakunin);
  // A capture started inside this wait creates its own dialog; this one releases its own.
  ScopedRelease release(dialog);
  dialog.SetCaption("FILE : " + path + " 確認");
  return dialog.ShowModal();
}

}  // namespace

void TFmMein::NkClipDetector1ClipChange(TObject*) {
  if (mnStop->Checked()) return;
  if (platform::Clipboard().HasFormat(platform::CF_TEXT)) {
    btMake->SetEnabled(true);
    btedit->SetEnabled(true);
    if (cb1->Checked()) {
      FmMein->Show();
    } else {
      MakeFile();
    }
  } else {
    btMake->SetEnabled(false);
    btedit->SetEnabled(false);
  }
}

void TFmMein::btMakeClick(TObject*) {
  MakeFile();
  FmMein->Hide();
}

void TFmMein::MakeFile() {
  // Read once, before any dialog: later changes belong to later captures.
  platform::ClipboardContents contents = platform::Clipboard().Contents();
  // Another program holds the clipboard: its text is unknown, not empty.
  if (contents.state == platform::ClipboardContents::State::Unreadable) return;
  TLightStrings lines;
  lines.Clear();
  lines.SetText(std::move(contents.text));

  std::string path;
  if (CB2->Checked()) {
    if (!SaveDialog1->Execute()) return;
    path = SaveDialog1->FileName;
  } else {
    path = ProgramCaptureFile();
  }
  const bool success = WriteLinesToFile(path, lines);
  if (CB3->Checked() && success) {
    platform::ShellExecuteA(Handle(), "Open", path, "", ShellWorkingDirectory(), platform::SW_SHOW);
  }
}

bool TFmMein::WriteLinesToFile(const std::string& path, const TLightStrings& lines) {
  int action = mrNo;
  if (FileExistsAt(path)) {
    switch (RG1->ItemIndex()) {
      case 0:
        action = AskSameName(path);
        break;
      case 1:
        action = mrYes;
        break;
      default:  // 2, and -1 from a stored value out of range
        break;
    }
  }
  if (action != mrYes && action != mrNo) return false;

  // A capture is all or nothing: a failure leaves the file as it was where it can.
  constexpr auto kWhole = platform::TextFile::OnFailure::RestoreOld;
  platform::TextFile file(path);  // closed on every way out
  try {
    if (action == mrYes) {
      file.Append(kWhole);
    } else {
      file.Rewrite(kWhole);
    }
    WriteLines(file, lines);
    file.Close();
  } catch (const platform::EInOutError& error) {
    if (!file.LeftAsItWas()) throw;
    throw platform::Exception(error.Message() + kLeftAsItWas);
  }
  return true;
}

std::string TFmMein::ShellWorkingDirectory() const {
  return SysInfo1->WindowsDir();
}
