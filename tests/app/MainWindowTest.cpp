/*
 * Checks the main form and the clipboard contents viewer: how they are built, how the window's
 * options and the tray menu follow each other, and how pausing, showing, hiding and closing
 * behave. Each option exists both as a control and as a menu item, so the tests act on one side
 * and read both. The viewer is modal, so its checks are queued with Then before the click that
 * opens it, and they have to close it themselves. Forms that were closed disappear only after
 * run.sys.Pump().
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/UnEdit.h"
#include "tests/app/QuillnestRun.h"

using namespace platform;

namespace {

// Gives an empty name when there is no tray icon or no picture, so a comparison fails with a
// readable message instead of dereferencing null.
std::string PictureOf(const TFmMein& form) {
  return form.TrayIcon() && form.TrayIcon()->Picture() ? form.TrayIcon()->Picture()->name : "";
}

TEST(MainWindow, StartsHiddenWithTheDefaultOptions) {
  QuillnestRun run;
  TFmMein& f = run.Start();
  EXPECT_FALSE(f.Visible());
  EXPECT_EQ(f.Left(), 158);
  EXPECT_EQ(f.Top(), 74);
  EXPECT_TRUE(f.cb1->Checked());
  EXPECT_TRUE(f.mnFormpr->Checked());
  EXPECT_FALSE(f.CB2->Checked());
  EXPECT_FALSE(f.mnOrgFile->Checked());
  EXPECT_TRUE(f.CB3->Checked());
  EXPECT_TRUE(f.mnOpen->Checked());
  EXPECT_FALSE(f.mnStop->Checked());
  EXPECT_EQ(f.RG1->ItemIndex(), 0);
  EXPECT_TRUE(f.N1->Checked());
  EXPECT_FALSE(f.N2->Checked());
  EXPECT_FALSE(f.N3->Checked());
  // Both buttons wait for a text change; starting the program does not enable them.
  EXPECT_FALSE(f.btMake->Enabled());
  EXPECT_FALSE(f.btedit->Enabled());
  EXPECT_EQ(PictureOf(f), kMonitoringPicture);
  // An empty log shows that the window was not even shown briefly and then hidden during the
  // start.
  EXPECT_TRUE(run.sim().windowLog.empty());
  EXPECT_TRUE(run.sim().errorBoxes.empty());
}

TEST(MainWindow, IsBuiltAsDescribed) {
  QuillnestRun run;
  TFmMein& f = run.Start();
  EXPECT_EQ(f.ClassName(), "TFmMein");
  EXPECT_EQ(f.Name(), "FmMein");
  EXPECT_EQ(f.Caption(), "Quillnest v1.10");
  EXPECT_EQ(f.BorderStyle, TBorderStyle::bsDialog);
  EXPECT_EQ(f.FormStyle, TFormStyle::fsStayOnTop);
  EXPECT_EQ(f.ClientWidth(), 254);
  EXPECT_EQ(f.ClientHeight(), 301);
  // The font expected of the form and of every control except btEnd.
  const TFont windowFont{SHIFTJIS_CHARSET, clWindowText, -12, "ＭＳ Ｐゴシック", false};
  EXPECT_EQ(f.Font(), windowFont);

  struct Row {
    TControl* control;
    int left, top, width, height;
    std::string caption;
    int tab;
  };
  // Listed in the order of the form's description, because the loop matches by index. The shapes
  // take no focus and have tab -1; the other eight number 0 to 7 in the same order.
  const std::vector<Row> rows = {
      {f.Shape1, 131, 4, 110, 31, "", -1},
      {f.Shape2, 32, 216, 193, 73, "", -1},
      {f.btMake, 40, 256, 97, 25, "ファイル作成", 0},
      {f.cb1, 24, 40, 185, 17, "ファイル作成前にフォーム表示", 1},
      {f.btHide, 144, 256, 73, 25, "最小化", 2},
      {f.CB2, 24, 64, 177, 17, "保存ファイル名の任意指定", 3},
      {f.RG1, 40, 88, 185, 89, "同名ファイルの処理", 4},
      {f.CB3, 24, 184, 177, 17, "作成後、そのファイルを開く", 5},
      {f.btedit, 40, 224, 177, 25, "クリップボードの内容確認", 6},
      {f.btEnd, 136, 8, 99, 22, "プログラム終了", 7},
  };
  // The sizes have to agree before the loop indexes Controls() by row.
  ASSERT_EQ(f.Controls().size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE(r.caption);
    ASSERT_NE(r.control, nullptr);
    EXPECT_EQ(f.Controls()[i], r.control);  // description order
    EXPECT_EQ(r.control->Left(), r.left);
    EXPECT_EQ(r.control->Top(), r.top);
    EXPECT_EQ(r.control->Width(), r.width);
    EXPECT_EQ(r.control->Height(), r.height);
    EXPECT_EQ(r.control->Caption(), r.caption);
    EXPECT_EQ(r.control->TabOrder(), r.tab);
    // btEnd is the one control with a font of its own; it is compared separately below.
    if (r.control != f.btEnd) {
      EXPECT_EQ(r.control->Font(), windowFont);
    }
  }
  // Copying the window font and changing only the colour shows that btEnd differs in nothing else.
  TFont red = windowFont;
  red.Color = clRed;
  EXPECT_EQ(f.btEnd->Font(), red);
  EXPECT_EQ(f.Shape1->BrushColor, clGray);
  EXPECT_EQ(f.Shape2->BrushColor, clBlue);
  EXPECT_EQ(f.Shape1->PenColor, clBlack);
  EXPECT_EQ(f.RG1->Items(),
            (std::vector<std::string>{"処理を問い合わせる", "ファイルの終わりに追加する",
                                      "ファイルを上書きする"}));
  EXPECT_EQ(f.RG1->Columns, 1);
  EXPECT_TRUE(f.btHide->Enabled());
  EXPECT_TRUE(f.btEnd->Enabled());

  // The menu, in display order.
  std::vector<std::string> captions;
  // Collects the top level only; the three items under mnFileOpe are compared on their own. The
  // caption "-" at index 4 is the separator n5.
  for (const TMenuItem* item : f.mn1->Items().Items()) captions.push_back(item->Caption());
  EXPECT_EQ(captions, (std::vector<std::string>{
                          "ファイル作成前にフォームを表示", "保存ファイル名の任意指定",
                          "同名ファイルの処理", "作成後、そのファイルを開く", "-", "監視の一時停止",
                          "フォームを表示（最大化）", "プログラム終了(常駐終了)"}));
  EXPECT_EQ(f.mn1->Items().Items()[0], f.mnFormpr);
  EXPECT_EQ(f.mn1->Items().Items()[4], f.n5);
  EXPECT_EQ(f.mn1->Items().Items()[7], f.mnEnd);
  EXPECT_EQ(f.mnFileOpe->Items(), (std::vector<TMenuItem*>{f.N1, f.N2, f.N3}));
  EXPECT_EQ(f.N1->Caption(), "問い合わせる");
  EXPECT_EQ(f.N2->Caption(), "文書末に追加");
  EXPECT_EQ(f.N3->Caption(), "文書を上書き");
  EXPECT_TRUE(f.mn1->AutoPopup);

  EXPECT_EQ(f.SaveDialog1->DefaultExt, ".txt");
  EXPECT_EQ(f.SaveDialog1->Filter, "テキスト文書(*.txt)|*.txt");
  EXPECT_EQ(f.SaveDialog1->FilterIndex, 1);
  EXPECT_EQ(f.SaveDialog1->Title, "");
  EXPECT_EQ(f.SaveDialog1->InitialDir, "");
  EXPECT_EQ(f.ImageList1->Width, 32);
  EXPECT_EQ(f.ImageList1->Height, 32);
  EXPECT_TRUE(f.ImageList1->Masked);
  ASSERT_EQ(f.ImageList1->Count(), 2);
}

TEST(MainWindow, GuardIsStoredWithItsNameActionAndMessage) {
  QuillnestRun run;
  const TSingleInstance& guard = *run.Start().SingleInstance1;
  EXPECT_EQ(guard.UniqueName, "Ident6779");
  EXPECT_EQ(guard.DupInstAction, diTerminate);
  EXPECT_EQ(guard.ErrorMessage, "すでに起動されています");
  // No duplicate handler is attached, so the stored action and message are all the guard has to go
  // by.
  EXPECT_FALSE(guard.OnDuplicate);
}

TEST(MainWindow, PicturesAre32By32WithAtMost16Colours) {
  // No program is started here, so the pictures have to be registered before FindPicture can
  // return them.
  RegisterQuillnestPictures();
  for (const char* name : {kMonitoringPicture, kPausedPicture, kApplicationIconPicture}) {
    SCOPED_TRACE(name);
    PictureRef picture = FindPicture(name);
    ASSERT_TRUE(picture);
    ASSERT_FALSE(picture->xpm.empty());
    int width = 0, height = 0, colours = 0, perPixel = 0;
    // The first XPM string is a header of four numbers: width, height, colours and characters per
    // pixel. All four must parse before the sizes below are used.
    ASSERT_EQ(
        std::sscanf(picture->xpm[0].c_str(), "%d %d %d %d", &width, &height, &colours, &perPixel),
        4);
    EXPECT_EQ(width, 32);
    EXPECT_EQ(height, 32);
    EXPECT_LE(colours, 16);
    // An XPM holds the header, one string per colour and one per pixel row. With 16 colours that
    // is 1 + 16 + 32 = 49 strings, and pixel row y is at index 1 + colours + y.
    ASSERT_EQ(picture->xpm.size(), static_cast<std::size_t>(1 + colours + height));
    for (int y = 0; y < height; ++y) {
      // A length of 32 for 32 pixels also means one character per pixel.
      EXPECT_EQ(picture->xpm[static_cast<std::size_t>(1 + colours + y)].size(), 32u);
    }
  }
  EXPECT_EQ(FindPicture(kApplicationIconPicture)->xpm, FindPicture(kMonitoringPicture)->xpm);
}

// A check-box option's menu item toggles the check box; the check box copies to the menu.
TEST(MainWindow, CheckBoxOptionsAndTheirMenuItemsStayInStep) {
  QuillnestRun run;
  TFmMein& f = run.Start();
  struct Pair {
    TMenuItem* item;
    TCheckBox* box;
  };
  for (Pair p : {Pair{f.mnFormpr, f.cb1}, Pair{f.mnOrgFile, f.CB2}, Pair{f.mnOpen, f.CB3}}) {
    SCOPED_TRACE(p.item->Caption());
    // The starting state is read instead of assumed, because cb1 and CB3 start checked while CB2
    // does not.
    const bool start = p.box->Checked();
    run.Choose(p.item);
    EXPECT_EQ(p.box->Checked(), !start);
    EXPECT_EQ(p.item->Checked(), !start);
    run.Choose(p.item);
    EXPECT_EQ(p.box->Checked(), start);
    EXPECT_EQ(p.item->Checked(), start);
    // The two menu choices have brought the pair back to its start; this click tests the other
    // direction, from the box to the menu.
    p.box->UserClick();
    EXPECT_EQ(p.box->Checked(), !start);
    EXPECT_EQ(p.item->Checked(), !start);
  }
}

TEST(MainWindow, SameNameMenuItemsMoveTheRadioGroupAndTheCheckMark) {
  QuillnestRun run;
  TFmMein& f = run.Start();
  // Reads the three check marks afresh on each call, so one comparison shows both that the right
  // item is marked and that the others are not.
  auto marks = [&] { return std::vector<bool>{f.N1->Checked(), f.N2->Checked(), f.N3->Checked()}; };
  run.Choose(f.N3);
  EXPECT_EQ(f.RG1->ItemIndex(), 2);
  EXPECT_EQ(marks(), (std::vector<bool>{false, false, true}));
  // Choosing the current mode again must leave it chosen. These items act like radio buttons,
  // unlike the check-box options, which toggle.
  run.Choose(f.N3);
  EXPECT_EQ(f.RG1->ItemIndex(), 2);
  EXPECT_EQ(marks(), (std::vector<bool>{false, false, true}));
  // Comes from the window's side: a click in the radio group has to move the menu's mark as well.
  f.RG1->UserClickItem(1);
  EXPECT_EQ(marks(), (std::vector<bool>{false, true, false}));
  run.Choose(f.N1);
  EXPECT_EQ(f.RG1->ItemIndex(), 0);
  EXPECT_EQ(marks(), (std::vector<bool>{true, false, false}));
}

TEST(MainWindow, PauseSwapsThePictureAndLeavesTheButtonsAlone) {
  QuillnestRun run;
  TFmMein& f = run.Start();
  run.ClipText("x");  // show-first is on: the window shows, the buttons are enabled
  ASSERT_TRUE(f.btMake->Enabled());
  run.Choose(f.mnStop);
  EXPECT_TRUE(f.mnStop->Checked());
  EXPECT_EQ(PictureOf(f), kPausedPicture);
  // While monitoring, a change without text would disable both buttons; while paused it is
  // ignored.
  run.ClipChange(ClipboardContents::NoText());
  EXPECT_TRUE(f.btMake->Enabled());
  EXPECT_TRUE(f.btedit->Enabled());
  run.Choose(f.mnStop);
  EXPECT_FALSE(f.mnStop->Checked());
  EXPECT_EQ(PictureOf(f), kMonitoringPicture);
  // Resuming does not look at the clipboard again, so the button stays enabled although no text is
  // there now.
  EXPECT_TRUE(f.btMake->Enabled());
}

TEST(MainWindow, ShowAndHideKeepThePosition) {
  QuillnestRun run;
  TFmMein& f = run.Start();
  run.Choose(f.mnShowForm);
  EXPECT_TRUE(f.Visible());
  run.Click("btHide");
  EXPECT_FALSE(f.Visible());
  // The handler is called directly with a null sender, so it must not rely on the sender.
  f.IconTray1DblClick(nullptr);
  EXPECT_TRUE(f.Visible());
  f.IconTray1DblClick(nullptr);  // already shown: only brought to the front
  EXPECT_TRUE(f.Visible());
  // The whole log is compared, so an extra show or hide would be noticed. The second double-click
  // adds a "front" entry and no second "show".
  EXPECT_EQ(run.sim().windowLog, (std::vector<std::string>{"show FmMein", "hide FmMein",
                                                           "show FmMein", "front FmMein"}));
  EXPECT_EQ(f.Left(), 158);
  EXPECT_EQ(f.Top(), 74);
  // Hiding the window must not end the program, which lives on in the tray.
  EXPECT_FALSE(run.app->Terminated());
}

TEST(MainWindow, EveryWayOfClosingEndsTheProgram) {
  const std::vector<std::string> ways = {"btEnd", "mnEnd", "close box"};
  for (const std::string& way : ways) {
    SCOPED_TRACE(way);
    // Every way needs a fresh program, since the one before it has ended.
    QuillnestRun run;
    TFmMein& f = run.Start();
    f.Show();
    if (way == "btEnd") run.Click("btEnd");
    if (way == "mnEnd") run.Choose(f.mnEnd);
    if (way == "close box") run.sim().CloseBox(f);
    // The messages are run first, so an end that is only queued by the click has taken effect when
    // it is checked.
    run.sys.Pump();
    EXPECT_TRUE(run.app->Terminated());
  }
}

TEST(ContentsViewer, ShowsACopyOfTheClipboardTextAndIsReleased) {
  QuillnestRun run;
  TFmMein& f = run.Start();
  run.ClipText("一行目\r\nline 2");
  // Set inside the script, it shows that the viewer really opened. After the pump the object is
  // gone, so the pointer may be compared but not followed.
  TFmEdit* seen = nullptr;
  run.sim().Then([&] {
    seen = FmEdit;
    ASSERT_EQ(run.sim().TopModalForm(), FmEdit);
    EXPECT_EQ(FmEdit->Caption(), "クリップボードの内容");
    EXPECT_EQ(FmEdit->bText->Text(), "一行目\r\nline 2");
    // The edit box can be typed in, but it holds a copy: the clipboard check below still finds the
    // original text.
    FmEdit->bText->UserEdited("changed");
    run.sim().ClickButton(*FmEdit, "btClose");
  });
  run.Click("btedit");
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(run.sim().Clipboard().text, "一行目\r\nline 2");
  EXPECT_EQ(run.app->ComponentCount(), 2);  // released, not yet destroyed
  run.sys.Pump();
  EXPECT_EQ(run.app->ComponentCount(), 1);
  EXPECT_EQ(FmEdit, nullptr);
  // A modal form disables the other windows while it is open; the main form has to be usable again
  // afterwards.
  EXPECT_TRUE(f.Enabled());
}

TEST(ContentsViewer, IsBuiltAsDescribed) {
  QuillnestRun run;
  run.Start();
  // The clipboard holds no text in this run, which the check for an empty viewer relies on.
  run.sim().Then([&] {
    TFmEdit& v = *FmEdit;
    EXPECT_EQ(v.ClassName(), "TFmEdit");
    EXPECT_EQ(v.Left(), 171);
    EXPECT_EQ(v.Top(), 107);
    EXPECT_EQ(v.ClientWidth(), 311);
    EXPECT_EQ(v.ClientHeight(), 204);
    EXPECT_EQ(v.BorderStyle, TBorderStyle::bsSizeable);
    EXPECT_FALSE(v.AutoScroll);
    EXPECT_EQ(v.Font(), FmMein->Font());
    EXPECT_EQ(v.bText->Left(), 8);
    EXPECT_EQ(v.bText->Top(), 8);
    EXPECT_EQ(v.bText->Width(), 297);
    EXPECT_EQ(v.bText->Height(), 153);
    EXPECT_TRUE(v.bText->PlainText);
    EXPECT_EQ(v.bText->ScrollBars, TScrollStyle::ssBoth);
    EXPECT_TRUE(v.bText->WordWrap);
    EXPECT_FALSE(v.bText->ReadOnly);
    EXPECT_EQ(v.bText->TabOrder(), 0);
    EXPECT_EQ(v.btClose->Caption(), "閉じる");
    EXPECT_EQ(v.btClose->Left(), 120);
    EXPECT_EQ(v.btClose->Top(), 168);
    EXPECT_EQ(v.btClose->Width(), 75);
    EXPECT_EQ(v.btClose->Height(), 25);
    // In the VCL, a button with a nonzero ModalResult closes its modal form without needing a
    // click handler.
    EXPECT_EQ(v.btClose->ModalResult, mrOk);
    EXPECT_EQ(v.btClose->TabOrder(), 1);
    // No text on the clipboard: an empty viewer, not the stored "bText" line.
    EXPECT_EQ(v.bText->Text(), "");
    run.sim().CloseBox(v);
  });
  // Without clipboard text btedit is disabled, so the handler is called directly instead of
  // through a click.
  FmMein->bteditClick(nullptr);
  run.sys.Pump();
  // The close box has to release the viewer just as the button does.
  EXPECT_EQ(FmEdit, nullptr);
}

}  // namespace
