#include <gtest/gtest.h>

#include <string>

#include "app/Unkakunin.h"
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

// Copies while confirmations wait open one dialog inside the other only three deep. The changes
// past that wait, folded into one, until the innermost dialog is answered; no number of copies
// can pile up dialogs (each nested dialog is a nested loop on the stack).
TEST(NotificationNesting, CopiesWhileDialogsWaitNestThreeDeepAndTheRestWaitFolded) {
  QuillnestRun run;
  TFmMein& f = run.Start();
  f.cb1->SetChecked(false);
  f.RG1->SetItemIndex(0);  // ask on an existing file
  run.Put(run.CaptureFile(), "old\r\n");
  int deepest = 0;
  auto answerTop = [&] {
    deepest = std::max(deepest, OpenDialogs(run));
    run.sim().ClickButton(*run.sim().TopModalForm(), "Button1");  // append
  };
  constexpr int kCopies = 500;
  for (int i = 1; i < kCopies; ++i) {
    run.sim().Then([&, i] {
      deepest = std::max(deepest, OpenDialogs(run));
      run.ClipText("t" + std::to_string(i));
    });
  }
  // The innermost dialog (asked about t2) is answered; the waiting change comes next and asks
  // about the clipboard as it is now (the last copy), then the outer dialogs are answered.
  run.sim().Then(answerTop);
  run.sim().Then(answerTop);
  run.sim().Then(answerTop);
  run.sim().Then(answerTop);
  run.ClipText("t0");
  EXPECT_TRUE(run.sim().ScriptDone());
  EXPECT_EQ(deepest, 3);
  EXPECT_EQ(OpenDialogs(run), 0);
  EXPECT_EQ(run.Get(run.CaptureFile()),
            "old\r\nt2\r\nt" + std::to_string(kCopies - 1) + "\r\nt1\r\nt0\r\n");
  EXPECT_TRUE(run.sim().errorBoxes.empty());
}

}  // namespace
