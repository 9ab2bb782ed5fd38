#include <gtest/gtest.h>

#include <string>

#include "app/Unkakunin.h"
#include "platform/core/winapi/Clipboard.h"
#include "tests/app/QuillnestRun.h"

using namespace platform;

namespace {

int OpenDialogs(QuillnestRun& run) {
  int count = 0;
  for (HWND w : System::Current().OwnTopLevelWindows()) {
    WindowInfo* info = System::Current().FindWindow(w);
    if (info->form && info->form->Visible() && info->form->Modal()) ++count;
  }
  (void)run;
  return count;
}

// Copies while confirmations wait each open a dialog inside the other, up to the bound. The
// changes past it wait, folded into one, until the innermost dialog is answered; no number of
// copies can pile up dialogs without end (each nested dialog is a nested loop on the stack).
TEST(NotificationNesting, CopiesWhileDialogsWaitAreEachAskedUpToTheBoundAndTheRestWaitFolded) {
  QuillnestRun run;
  TFmMein& f = run.Start();
  f.cb1->SetChecked(false);
  f.RG1->SetItemIndex(0);  // ask on an existing file
  run.Put(run.CaptureFile(), "old\r\n");
  const int bound = MaxClipboardNotificationNesting();
  const int copies = bound + 50;
  int deepest = 0;
  auto answerTop = [&] {
    deepest = std::max(deepest, OpenDialogs(run));
    run.sim().ClickButton(*run.sim().TopModalForm(), "Button1");  // append
  };
  for (int i = 1; i < copies; ++i) {
    run.sim().Then([&, i] {
      deepest = std::max(deepest, OpenDialogs(run));
      run.ClipText("t" + std::to_string(i));
    });
  }
  // The innermost dialog (asked about the copy that reached the bound) is answered first; the
  // waiting change comes next and asks about the clipboard as it is now (the last copy), then
  // the outer dialogs are answered, innermost first.
  for (int i = 0; i <= bound; ++i) run.sim().Then(answerTop);
  run.ClipText("t0");
  EXPECT_TRUE(run.sim().ScriptDone());
  EXPECT_EQ(deepest, bound);
  EXPECT_EQ(OpenDialogs(run), 0);
  std::string expected =
      "old\r\nt" + std::to_string(bound - 1) + "\r\nt" + std::to_string(copies - 1) + "\r\n";
  for (int i = bound - 2; i >= 0; --i) expected += "t" + std::to_string(i) + "\r\n";
  EXPECT_EQ(run.Get(run.CaptureFile()), expected);
  EXPECT_TRUE(run.sim().errorBoxes.empty());
}

}  // namespace
