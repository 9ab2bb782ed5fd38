#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/CaptureFile.h"
#include "app/Unkakunin.h"
#include "tests/app/QuillnestRun.h"
#include "tests/support/TestSupport.h"

using namespace platform;

namespace {

// Captures at once on every text change (show-first off), same-name mode as given.
TFmMein& StartCapturing(QuillnestRun& run, int mode = 0) {
  TFmMein& f = run.Start();
  // Show-first is on after Start, and with it on a text change only shows the window and writes
  // nothing. It must be off before the first ClipText.
  f.cb1->SetChecked(false);
  // Index 0 asks, 1 appends and 2 overwrites.
  f.RG1->SetItemIndex(mode);
  return f;
}

// Builds expected output for a piece of several bytes such as CR LF, since the fill constructor of
// std::string repeats only a single character. Zero times gives an empty string.
std::string Repeated(const std::string& piece, std::size_t times) {
  std::string all;
  for (std::size_t i = 0; i < times; ++i) all += piece;
  return all;
}

// Runs in overwrite mode, so each case's file holds that case's text alone and no question comes
// up.
TEST(Capture, EveryLineEndsWithCrLfAndTheFileIsOpenedAfterwards) {
  struct Case {
    std::string text, file;
  };
  // LF, CR and CR LF each count as one line end, and a last line without one gets it. In
  // "x\r\r\ny\n\n" the lone CR ends x, the CR LF ends an empty line, and the two LFs end y and
  // another empty line: four line ends in all. For the batch edge, 262141 p's and their CR LF make
  // 262143 bytes, one short of 262144; the 393216 q's are a batch and a half. The 300000 LFs grow
  // to 600000 bytes, more than two batches.
  const std::vector<Case> cases = {
      {"", ""},  // first: the file is created all the same
      {"a\nb", "a\r\nb\r\n"},
      {"a\rb\r", "a\r\nb\r\n"},
      {"a\r\nb\r\n", "a\r\nb\r\n"},
      {"a", "a\r\n"},
      {"\n", "\r\n"},
      {"a\r\n\r\nb", "a\r\n\r\nb\r\n"},
      {"x\r\r\ny\n\n", "x\r\n\r\ny\r\n\r\n"},
      {"\x82\xa0\x1a\tz", "\x82\xa0\x1a\tz\r\n"},
      // The file is written in batches of 256 KiB: a line end at a batch's edge, and a line
      // longer than a batch, which goes on its own.
      {std::string((1u << 18) - 3, 'p') + "\r\n" + std::string(3u << 17, 'q') + "\nend",
       std::string((1u << 18) - 3, 'p') + "\r\n" + std::string(3u << 17, 'q') + "\r\nend\r\n"},
      {std::string(300000, '\n'), Repeated("\r\n", 300000)},
      {"", ""},  // an existing file is truncated to nothing
  };
  // One run serves all the cases, so the first one meets no file and each later one has to replace
  // what the case before it left.
  QuillnestRun run;
  StartCapturing(run, 2);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    run.ClipText(cases[i].text);
    const std::string file = run.Get(run.CaptureFile());
    // A mismatch in a long text would print hundreds of kilobytes, so only the sizes are reported
    // for those.
    if (file.size() < 1024 && cases[i].file.size() < 1024) {
      EXPECT_EQ(file, cases[i].file);
    } else {
      EXPECT_TRUE(file == cases[i].file) << file.size() << " bytes, not " << cases[i].file.size();
    }
    // One open is added per capture, even for an empty text. The assertion also guarantees that
    // back() below has an element.
    ASSERT_EQ(run.sim().shellOpens.size(), i + 1);
  }
  const auto& open = run.sim().shellOpens.back();
  EXPECT_EQ(open.operation, "Open");
  EXPECT_EQ(open.file, run.CaptureFile());
  // The working directory is the Windows directory the system information gathered.
  EXPECT_EQ(open.directory, "/WINDOWS");
  EXPECT_EQ(open.directory, FmMein->SysInfo1->WindowsDir());
  EXPECT_EQ(open.show, SW_SHOW);
  EXPECT_FALSE(FmMein->Visible());
  EXPECT_TRUE(run.sim().errorBoxes.empty());
}

// Only the last path component loses its extension: the dot in the directory q.d stays, and a name
// without an extension simply gains .txt.
TEST(Capture, DefaultCaptureFileLiesBesideTheExecutable) {
  EXPECT_EQ(DefaultCaptureFile("/opt/q/quillnest"), "/opt/q/quillnest.txt");
  EXPECT_EQ(DefaultCaptureFile("/opt/q.d/quillnest.bin"), "/opt/q.d/quillnest.txt");
  EXPECT_EQ(DefaultCaptureFile("/quillnest"), "/quillnest.txt");
}

// What each same-name mode and each answer does to an existing file.
TEST(Capture, SameNameModesAndAnswers) {
  // None marks the rows where no question may appear. Terminate ends the application while the
  // dialog is still waiting, which has to leave the file alone just as Cancel does.
  enum class Answer { None, Yes, No, Cancel, CloseBox, Terminate };
  struct Case {
    int mode;
    Answer answer;
    std::string file;
    bool opened;
  };
  const std::string old = "old\r\n";
  // Mode -1 is a radio group with nothing selected; it overwrites without asking, the same as mode
  // 2.
  const std::vector<Case> cases = {
      {0, Answer::Yes, "old\r\nnew\r\n", true}, {0, Answer::No, "new\r\n", true},
      {0, Answer::Cancel, old, false},          {0, Answer::CloseBox, old, false},
      {0, Answer::Terminate, old, false},       {1, Answer::None, "old\r\nnew\r\n", true},
      {2, Answer::None, "new\r\n", true},       {-1, Answer::None, "new\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " answer " << int(c.answer));
    // Each row needs a program of its own: the Terminate row ends the application, and the counts
    // below assume a single capture.
    QuillnestRun run;
    StartCapturing(run, c.mode);
    run.Put(run.CaptureFile(), old);
    std::string caption;
    if (c.answer != Answer::None) {
      // The lambda runs inside the ClipText call further down, while the capture waits. It takes c
      // and caption by reference, which is sound because both outlive that call.
      run.sim().Then([&] {
        TForm* dialog = run.sim().TopModalForm();
        ASSERT_NE(dialog, nullptr);
        ASSERT_EQ(dialog, FmKakunin);
        // The caption is copied because the dialog no longer exists by the time it is compared.
        caption = dialog->Caption();
        EXPECT_EQ(run.Get(run.CaptureFile()), old);  // nothing is open or written yet
        switch (c.answer) {
          case Answer::Yes:
            run.sim().ClickButton(*dialog, "Button1");
            break;
          case Answer::No:
            run.sim().ClickButton(*dialog, "Button2");
            break;
          case Answer::Cancel:
            run.sim().ClickButton(*dialog, "Button3");
            break;
          case Answer::CloseBox:
            run.sim().CloseBox(*dialog);
            break;
          default:
            run.app->Terminate();
            break;
        }
      });
    }
    run.ClipText("new");
    EXPECT_TRUE(run.sim().ScriptDone());  // asked exactly when the mode says so
    EXPECT_EQ(run.Get(run.CaptureFile()), c.file);
    EXPECT_EQ(run.sim().shellOpens.size(), c.opened ? 1u : 0u);
    EXPECT_TRUE(run.sim().errorBoxes.empty());
    if (c.answer != Answer::None) {
      EXPECT_EQ(caption, "FILE : " + run.CaptureFile() + " 確認");
      // Releasing a form only queues its destruction. The global pointer is cleared and the
      // component count drops once the messages have been pumped, so these checks cannot come
      // earlier.
      run.sys.Pump();
      EXPECT_EQ(FmKakunin, nullptr);  // released
      EXPECT_EQ(run.app->ComponentCount(), 1);
    }
  }
}

TEST(Capture, NoQuestionWhenTheFileDoesNotExist) {
  QuillnestRun run;
  StartCapturing(run, 0);
  run.ClipText("first");  // nothing scripted: a question would fail the test
  EXPECT_EQ(run.Get(run.CaptureFile()), "first\r\n");
}

TEST(Capture, ConfirmationDialogIsBuiltAsDescribedAndComesToTheFront) {
  QuillnestRun run;
  TFmMein& f = StartCapturing(run, 0);
  // The main window has to be visible here, otherwise there would be no window of the program to
  // bring forward before the dialog.
  f.Show();
  // Drops the entry made by Show, so the log covers just what the dialog causes.
  run.sim().windowLog.clear();
  // An empty file is enough to raise the question: its existence counts, not its size.
  run.Put(run.CaptureFile(), "");
  run.sim().Then([&] {
    TFmKakunin& d = *FmKakunin;
    EXPECT_EQ(d.ClassName(), "TFmKakunin");
    EXPECT_EQ(d.Left(), 200);
    EXPECT_EQ(d.Top(), 107);
    EXPECT_EQ(d.ClientWidth(), 351);
    EXPECT_EQ(d.ClientHeight(), 93);
    EXPECT_EQ(d.BorderStyle, TBorderStyle::bsDialog);
    EXPECT_EQ(d.Font(), f.Font());
    // A tab of -1 belongs to the labels, which take no focus, and result is compared for buttons
    // only.
    struct Row {
      TControl* control;
      int left, top, width, height, tab, result;
      std::string caption;
    };
    // The rows follow the dialog's creation order, because they are matched by index with
    // Controls().
    const std::vector<Row> rows = {
        {d.Label1, 24, 8, 204, 12, -1, 0, "同名ファイルがあります。追加しますか。"},
        {d.Label2, 24, 32, 295, 12, -1, 0,
         "「いいえ」で上書き、キャンセルで文書作成を取り消します。"},
        {d.Button1, 40, 56, 75, 21, 0, mrYes, "はい（&Y）"},
        {d.Button2, 136, 56, 75, 22, 1, mrNo, "いいえ（&N）"},
        {d.Button3, 224, 56, 75, 21, 2, mrCancel, "ｷｬﾝｾﾙ"},
    };
    ASSERT_EQ(d.Controls().size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Row& r = rows[i];
      SCOPED_TRACE(r.caption);
      EXPECT_EQ(d.Controls()[i], r.control);
      EXPECT_EQ(r.control->Left(), r.left);
      EXPECT_EQ(r.control->Top(), r.top);
      EXPECT_EQ(r.control->Width(), r.width);
      EXPECT_EQ(r.control->Height(), r.height);
      EXPECT_EQ(r.control->TabOrder(), r.tab);
      EXPECT_EQ(r.control->Caption(), r.caption);
      // The labels fail this cast and skip the button checks. In the VCL, Default ties a button to
      // Enter and Cancel ties one to Esc; no button here has either.
      if (auto* button = dynamic_cast<TButton*>(r.control)) {
        EXPECT_EQ(button->ModalResult, r.result);
        EXPECT_FALSE(button->Default);
        EXPECT_FALSE(button->Cancel);
      }
    }
    // Showing brings the program (its visible main window) forward, and the painting that
    // follows then the dialog: the dialog ends in front.
    std::vector<std::string> fronts;
    for (const std::string& entry : run.sim().windowLog) {
      if (entry.starts_with("front ")) fronts.push_back(entry);
    }
    EXPECT_EQ(fronts, (std::vector<std::string>{"front FmMein", "front FmKakunin"}));
    // Some button has to be clicked, or the ClipText below would never return.
    run.sim().ClickButton(d, "Button3");
  });
  run.ClipText("x");
  EXPECT_TRUE(run.sim().ScriptDone());
}

TEST(Capture, EndMarksAtTheEndOfAnAppendedFileAreRemovedOthersStay) {
  struct Case {
    std::string before, after;
  };
  // All trailing 0x1A bytes go, so "old" with three of them becomes "oldnew": no line break is put
  // in where the old text had none. A 0x1A with text after it stays. The literals around "b" are
  // split because b is a hex digit and would otherwise be read as part of the \x1a escape.
  const std::vector<Case> cases = {
      {"old\r\n\x1a", "old\r\nnew\r\n"},
      {"old\x1a\x1a\x1a", "oldnew\r\n"},
      {"a\x1a"
       "b\r\n",
       "a\x1a"
       "b\r\nnew\r\n"},
      {"no line end", "no line endnew\r\n"},
      {"", "new\r\n"},
  };
  QuillnestRun run;
  StartCapturing(run, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    run.Put(run.CaptureFile(), c.before);
    run.ClipText("new");
    EXPECT_EQ(run.Get(run.CaptureFile()), c.after);
  }
}

TEST(Capture, ShowFirstShowsTheWindowAndWritesNothing) {
  QuillnestRun run;
  TFmMein& f = run.Start();
  run.ClipText("text");
  EXPECT_TRUE(f.Visible());
  EXPECT_TRUE(f.btMake->Enabled());
  EXPECT_TRUE(f.btedit->Enabled());
  EXPECT_FALSE(std::filesystem::exists(run.CaptureFile()));
  // Hidden again so that the next step can show that a change without text does not bring the
  // window up, while it does disable both buttons.
  f.Hide();
  run.ClipChange(ClipboardContents::NoText());
  EXPECT_FALSE(f.Visible());
  EXPECT_FALSE(f.btMake->Enabled());
  EXPECT_FALSE(f.btedit->Enabled());
  EXPECT_TRUE(run.sim().shellOpens.empty());
}

TEST(Capture, PausedMonitoringIgnoresChanges) {
  QuillnestRun run;
  TFmMein& f = StartCapturing(run);
  run.Choose(f.mnStop);
  run.ClipText("text");
  EXPECT_FALSE(std::filesystem::exists(run.CaptureFile()));
  EXPECT_FALSE(f.btMake->Enabled());
  // A paused program does not even read the clipboard, so the text is not merely discarded after
  // reading.
  EXPECT_EQ(run.sim().clipboardReads, 0);
}

TEST(Capture, CreateFileButtonCapturesThenHides) {
  QuillnestRun run;
  TFmMein& f = run.Start();
  run.ClipText("one");
  ASSERT_TRUE(f.Visible());
  run.Click("btMake");
  EXPECT_FALSE(f.Visible());
  EXPECT_EQ(run.Get(run.CaptureFile()), "one\r\n");

  // Paused after a text change, then a picture: the button still works and finds no text.
  run.Choose(f.mnStop);
  // While paused, this change is not handled, so btMake stays enabled from the earlier text
  // although the clipboard now holds none.
  run.ClipChange(ClipboardContents::NoText());
  f.Show();
  ASSERT_TRUE(f.btMake->Enabled());
  // The file from the first capture exists, and in the starting mode the click would raise a
  // question that nothing here answers. N3 switches to overwriting.
  run.Choose(f.N3);
  run.Click("btMake");
  EXPECT_FALSE(f.Visible());
  // Having no text is not an error: the capture writes an empty file over "one" and opens it as
  // usual. A clipboard that cannot be read is treated differently and leaves the file alone.
  EXPECT_EQ(run.Get(run.CaptureFile()), "");
  EXPECT_EQ(run.sim().shellOpens.size(), 2u);
}

TEST(Capture, ChooseNameAsksForEveryCaptureAndRemembersTheName) {
  QuillnestRun run;
  TFmMein& f = StartCapturing(run);
  // With this option on, the name comes from the save dialog and the default capture file is not
  // used, as the check for its absence below confirms.
  f.CB2->SetChecked(true);
  run.sim().AnswerSaveDialog(run.Path("named"));  // the dialog adds the default extension
  run.ClipText("a");
  EXPECT_EQ(run.Get(run.Path("named.txt")), "a\r\n");
  ASSERT_EQ(run.sim().saveDialogs.size(), 1u);
  const SaveDialogRequest& r = run.sim().saveDialogs[0];
  EXPECT_EQ(r.defaultExt, ".txt");
  EXPECT_EQ(r.filter, "テキスト文書(*.txt)|*.txt");
  EXPECT_EQ(r.filterIndex, 1);
  EXPECT_EQ(r.title, "");
  EXPECT_EQ(r.initialDir, "");
  EXPECT_EQ(r.fileName, "");
  ASSERT_EQ(run.sim().shellOpens.size(), 1u);
  EXPECT_EQ(run.sim().shellOpens[0].file, run.Path("named.txt"));

  // Cancelled: nothing written, nothing opened, no message; the last name is offered again.
  run.sim().AnswerSaveDialog(std::nullopt);
  run.ClipText("b");
  ASSERT_EQ(run.sim().saveDialogs.size(), 2u);
  EXPECT_EQ(run.sim().saveDialogs[1].fileName, run.Path("named.txt"));
  EXPECT_EQ(run.Get(run.Path("named.txt")), "a\r\n");
  EXPECT_EQ(run.sim().shellOpens.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(run.CaptureFile()));
  EXPECT_TRUE(run.sim().errorBoxes.empty());

  // With "ファイル作成" a cancelled dialog still hides the window.
  f.Show();
  run.sim().AnswerSaveDialog(std::nullopt);
  run.Click("btMake");
  EXPECT_FALSE(f.Visible());
}

TEST(Capture, OpenAfterOffOpensNothing) {
  QuillnestRun run;
  TFmMein& f = StartCapturing(run);
  // Only the opening is switched off; the file is still written.
  f.CB3->SetChecked(false);
  run.ClipText("a");
  EXPECT_EQ(run.Get(run.CaptureFile()), "a\r\n");
  EXPECT_TRUE(run.sim().shellOpens.empty());
}

// A change while a capture waits for its answer runs a whole capture first.
TEST(Capture, NestedCaptureDuringAWaitingDialogWritesFirst) {
  QuillnestRun run;
  StartCapturing(run, 0);
  run.Put(run.CaptureFile(), "old\r\n");
  TFmKakunin* outer = nullptr;
  TFmKakunin* inner = nullptr;
  // Runs while A's question is open. The answer for B is queued before ClipText("B"), since that
  // call blocks on B's own dialog and returns only after B is written. A's answer is queued last,
  // once B's dialog is gone. A then appends to the file as it is at that moment, so "old" is
  // replaced by B and A follows it.
  run.sim().Then([&] {
    outer = FmKakunin;
    run.sim().Then([&] {
      inner = FmKakunin;
      run.sim().ClickButton(*inner, "Button2");  // the nested one overwrites
    });
    run.ClipText("B");
    EXPECT_EQ(run.Get(run.CaptureFile()), "B\r\n");
    run.sim().Then([&] { run.sim().ClickButton(*outer, "Button1"); });  // then A appends
  });
  run.ClipText("A");
  EXPECT_TRUE(run.sim().ScriptDone());
  ASSERT_NE(outer, nullptr);
  ASSERT_NE(inner, nullptr);
  // FmKakunin points to the newest dialog, so both pointers have to be saved as the dialogs
  // appear. Two different addresses show that the nested capture built its own dialog.
  EXPECT_NE(outer, inner);
  EXPECT_EQ(run.Get(run.CaptureFile()), "B\r\nA\r\n");
  EXPECT_EQ(run.sim().shellOpens.size(), 2u);
  run.sys.Pump();  // each released its own dialog
  EXPECT_EQ(run.app->ComponentCount(), 1);
  EXPECT_TRUE(run.sim().errorBoxes.empty());
}

// Another program holds the clipboard open while it offers text: the text is unknown, so the
// capture writes, asks and opens nothing (an overwrite would otherwise empty the file).
TEST(Capture, AnUnreadableClipboardWritesAndAsksNothing) {
  struct Case {
    std::string name;
    int mode;
    bool chooseName;
    bool fromButton;  // show-first on: the window is shown, then "ファイル作成"
  };
  // Together the rows cover every way a capture could touch something: overwriting directly, from
  // the button, after a question, or after a save dialog.
  const std::vector<Case> cases = {
      {"overwrite", 2, false, false},
      {"create file button", 2, false, true},
      {"ask", 0, false, false},
      {"save dialog", 2, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QuillnestRun run;
    TFmMein& f = run.Start();
    f.RG1->SetItemIndex(c.mode);
    f.CB2->SetChecked(c.chooseName);
    run.Put(run.CaptureFile(), "old\r\n");
    if (c.fromButton) {
      run.ClipText("new");
      ASSERT_TRUE(f.Visible());
      // The clipboard is blocked only after the text change, because the window must first show
      // with its button enabled. The click then fails to read the text, yet the window still
      // hides.
      run.sim().HoldClipboardOpen(true);
      run.Click("btMake");
      EXPECT_FALSE(f.Visible());
    } else {
      f.cb1->SetChecked(false);
      run.sim().HoldClipboardOpen(true);
      run.ClipText("new");  // a question or a save dialog would fail the test
    }
    EXPECT_EQ(run.Get(run.CaptureFile()), "old\r\n");
    EXPECT_TRUE(run.sim().saveDialogs.empty());
    EXPECT_TRUE(run.sim().shellOpens.empty());
    EXPECT_TRUE(run.sim().errorBoxes.empty());
  }
}

// A text past the read cap, an owner that gave nothing in time and a transfer cut short: the
// user is told why, and the file stays as it was.
TEST(Capture, ATextThatDidNotArriveIsToldNotWritten) {
  using platform::ClipboardContents;
  struct Case {
    ClipboardContents contents;
    std::string told;
  };
  const std::vector<Case> cases{
      {ClipboardContents::TooLarge(std::size_t{600} << 20), "629145600 バイト以上"},
      {ClipboardContents::NoAnswer(), "応答しない"},
      {ClipboardContents::Incomplete(), "最後まで受け取れなかった"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.told);
    QuillnestRun run;
    TFmMein& f = run.Start();
    f.cb1->SetChecked(false);
    f.RG1->SetItemIndex(2);
    run.Put(run.CaptureFile(), "old\r\n");
    run.ClipChange(c.contents);
    EXPECT_EQ(run.Get(run.CaptureFile()), "old\r\n");
    ASSERT_EQ(run.sim().errorBoxes.size(), 1u);
    EXPECT_NE(run.sim().errorBoxes[0].message.find(c.told), std::string::npos)
        << run.sim().errorBoxes[0].message;
    // The program goes on.
    run.ClipText("next");
    EXPECT_EQ(run.Get(run.CaptureFile()), "next\r\n");
  }
}

TEST(Capture, ErrorsAreShownAndTheProgramGoesOn) {
  // error is an errno value. It selects the setup below, and its strerror text must appear in the
  // message.
  struct Case {
    std::string name;
    int error;
  };
  std::vector<Case> cases = {{"missing directory", ENOENT},
                             {"directory of that name", EISDIR},
                             {"read-only file", EACCES}};
  // Windows has no full device and no named pipes in the file system.
  if (qntest::kPosixFiles) {
    cases.push_back({"full disk", ENOSPC});
    cases.push_back({"named pipe nobody reads", ENXIO});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QuillnestRun run;
    TFmMein& f = run.Start();
    f.RG1->SetItemIndex(2);
    std::string path = run.CaptureFile();
    if (c.error == ENOENT) {
      f.CB2->SetChecked(true);
      // The directory "missing" is never created, so opening the file fails with ENOENT.
      path = run.Path("missing/capture.txt");
      run.sim().AnswerSaveDialog(path);
    } else if (c.error == EISDIR) {
      std::filesystem::create_directory(path);
    } else if (c.error == ENXIO) {
      // Opening a FIFO for writing without blocking fails with ENXIO when no process has it open
      // for reading; a blocking open would wait instead.
      ASSERT_TRUE(qntest::MakeFifo(path));
    } else if (c.error == EACCES) {
      run.Put(path, "old");
      std::filesystem::permissions(
          path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    } else {
      f.CB2->SetChecked(true);
      path = run.Path("full.txt");
      // Each write to /dev/full fails with ENOSPC, so the link acts as a file on a full disk.
      std::filesystem::create_symlink("/dev/full", path);
      run.sim().AnswerSaveDialog(path);
    }
    // A long text, so a full disk fails while writing as well as on closing.
    std::string text(20000, 'x');
    run.ClipText(text);  // show-first: the window shows
    ASSERT_TRUE(f.Visible());
    // Counted just before the click, so an equal count afterwards shows that the failed capture
    // closed whatever it had opened.
    const std::size_t descriptors = qntest::OpenHandleCount();
    run.Click("btMake");
    ASSERT_EQ(run.sim().errorBoxes.size(), 1u);
    const std::string& message = run.sim().errorBoxes[0].message;
    EXPECT_EQ(run.sim().errorBoxes[0].title, "quillnest");
    EXPECT_NE(message.find(path), std::string::npos) << message;
    EXPECT_NE(message.find(std::strerror(c.error)), std::string::npos) << message;
    EXPECT_EQ(qntest::OpenHandleCount(), descriptors);
    // After an error the window stays up, whereas a finished capture or a cancelled save dialog
    // hides it.
    EXPECT_TRUE(f.Visible());
    EXPECT_TRUE(run.sim().shellOpens.empty());
    if (c.error == EACCES) {
      EXPECT_EQ(run.Get(path), "old");
    }

    // The same error from a clipboard change, then a capture that works.
    f.cb1->SetChecked(false);
    // With choose-name on, every capture asks again, so the second attempt needs its own answer.
    if (f.CB2->Checked()) run.sim().AnswerSaveDialog(path);
    run.ClipText("again");
    EXPECT_EQ(run.sim().errorBoxes.size(), 2u);
    // Sends the last capture to the default path, away from the failing one chosen in the dialog.
    f.CB2->SetChecked(false);
    // Windows removes no read-only file.
    std::error_code ignored;
    // The default file does not exist in the cases that went through the save dialog, so a failure
    // here is expected and ignored.
    std::filesystem::permissions(run.CaptureFile(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ignored);
    // Clears whatever blocks the path, be it an empty directory, a pipe or a file; when nothing is
    // there, remove just returns false.
    std::filesystem::remove(run.CaptureFile());
    run.ClipText("fine");
    EXPECT_EQ(run.Get(run.CaptureFile()), "fine\r\n");
    EXPECT_EQ(run.sim().shellOpens.size(), 1u);
    EXPECT_EQ(run.sim().errorBoxes.size(), 2u);
  }
}

}  // namespace
