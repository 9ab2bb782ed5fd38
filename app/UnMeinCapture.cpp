#include <cerrno>
#include <cstddef>
#include <cstdint>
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

// A clipboard text past the most one read may bring: it is not written, and the user is told.
constexpr const char* kTooLarge =
    "クリップボードのテキストが大きすぎるため（%d バイト以上）、ファイルを作成しませんでした";

// An owner that gave nothing in time, and a text that did not arrive whole (its owner went away
// in the middle, or the transfer broke the protocol): nothing is written, and the user is told.
constexpr const char* kNoAnswer =
    "クリップボードを持つプログラムが応答しないため、ファイルを作成しませんでした";
constexpr const char* kIncomplete =
    "クリップボードのテキストを最後まで受け取れなかったため、ファイルを作成しませんでした";

// Asks whether to append to or overwrite the existing file; mrYes, mrNo or mrCancel.
int AskSameName(const std::string& path) {
  TFmKakunin& dialog = platform::Application().CreateForm(FmKakunin);
  // A capture started inside this wait creates its own dialog; this one releases its own.
  ScopedRelease release(dialog);
  dialog.SetCaption("FILE : " + path + " 確認");
  return dialog.ShowModal();
}

// The bytes WriteLines writes.
std::int64_t TextBytes(const TLightStrings& lines) {
  std::int64_t total = 0;
  for (int i = 0; i < lines.Count(); ++i)
    total += static_cast<std::int64_t>(lines.View(i).size()) + 2;
  return total;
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
  if (contents.state == platform::ClipboardContents::State::TooLarge) {
    throw platform::Exception(
        platform::Format(kTooLarge, {static_cast<std::int64_t>(contents.bytes)}));
  }
  if (contents.state == platform::ClipboardContents::State::NoAnswer) {
    throw platform::Exception(kNoAnswer);
  }
  if (contents.state == platform::ClipboardContents::State::Incomplete) {
    throw platform::Exception(kIncomplete);
  }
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
  for (bool again = true;; again = false) {
    int action = mrNo;
    const bool existed = FileExistsAt(path);
    if (existed) {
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
        file.Rewrite(kWhole, TextBytes(lines));
      }
      WriteLines(file, lines);
      file.Close();
    } catch (const platform::EInOutError& error) {
      // Another instance created the file while this capture created it: the file exists
      // now, and the same-name mode decides afresh.
      if (again && !existed && error.ErrorCode() == EEXIST && file.LeftAsItWas()) continue;
      if (!file.LeftAsItWas()) throw;
      throw platform::Exception(error.Message() + kLeftAsItWas);
    }
    return true;
  }
}

std::string TFmMein::ShellWorkingDirectory() const {
  return SysInfo1->WindowsDir();
}
