/*
 * Keeps the user's options in step between the window's controls and the tray menu, loads and
 * saves them with the window's life, and opens the clipboard viewer. The constructor registers
 * fields and handlers by name, and the stored description refers to both. The check boxes and the
 * radio group hold the state and their handlers copy it to the menu, so the matching menu handlers
 * change only the control. Pausing is the exception, held by its menu item and mirrored in the
 * tray picture.
 */
#include "app/UnMein.h"

#include "app/ScopedRelease.h"
#include "app/Settings.h"
#include "app/UnEdit.h"
#include "platform/core/vcl/Application.h"
#include "platform/core/winapi/Clipboard.h"

TFmMein* FmMein = nullptr;

TFmMein::TFmMein(platform::TComponent* owner) : platform::TForm(owner) {
  RegisterField("Shape1", Shape1);
  RegisterField("Shape2", Shape2);
  RegisterField("btMake", btMake);
  RegisterField("cb1", cb1);
  RegisterField("btHide", btHide);
  RegisterField("CB2", CB2);
  RegisterField("RG1", RG1);
  RegisterField("CB3", CB3);
  RegisterField("btedit", btedit);
  RegisterField("btEnd", btEnd);
  RegisterField("IconTray1", IconTray1);
  RegisterField("NkClipDetector1", NkClipDetector1);
  RegisterField("mn1", mn1);
  RegisterField("mnFormpr", mnFormpr);
  RegisterField("mnOrgFile", mnOrgFile);
  RegisterField("mnFileOpe", mnFileOpe);
  RegisterField("N1", N1);
  RegisterField("N2", N2);
  RegisterField("N3", N3);
  RegisterField("mnOpen", mnOpen);
  RegisterField("n5", n5);
  RegisterField("mnStop", mnStop);
  RegisterField("mnShowForm", mnShowForm);
  RegisterField("mnEnd", mnEnd);
  RegisterField("SaveDialog1", SaveDialog1);
  RegisterField("SingleInstance1", SingleInstance1);
  RegisterField("ImageList1", ImageList1);
  RegisterField("SysInfo1", SysInfo1);

  // Wraps a member function in a callable tied to this window, so that the description can name a
  // handler as text. The name given here has to be spelled exactly as it is there.
  auto bind = [this](const char* name, void (TFmMein::*method)(TObject*)) {
    RegisterMethod(name, [this, method](TObject* sender) { (this->*method)(sender); });
  };
  bind("FormCreate", &TFmMein::FormCreate);
  bind("FormDestroy", &TFmMein::FormDestroy);
  bind("NkClipDetector1ClipChange", &TFmMein::NkClipDetector1ClipChange);
  bind("btMakeClick", &TFmMein::btMakeClick);
  bind("bteditClick", &TFmMein::bteditClick);
  bind("btHideClick", &TFmMein::btHideClick);
  bind("mnShowFormClick", &TFmMein::mnShowFormClick);
  bind("IconTray1DblClick", &TFmMein::IconTray1DblClick);
  bind("mnEndClick", &TFmMein::mnEndClick);
  bind("cb1Click", &TFmMein::cb1Click);
  bind("CB2Click", &TFmMein::CB2Click);
  bind("CB3Click", &TFmMein::CB3Click);
  bind("RG1Click", &TFmMein::RG1Click);
  bind("mnFormprClick", &TFmMein::mnFormprClick);
  bind("mnOrgFileClick", &TFmMein::mnOrgFileClick);
  bind("mnOpenClick", &TFmMein::mnOpenClick);
  bind("N1Click", &TFmMein::N1Click);
  bind("mnStopClick", &TFmMein::mnStopClick);
}

TFmMein::~TFmMein() {
  if (FmMein == this) FmMein = nullptr;
}

void TFmMein::FormCreate(TObject*) {
  // Settings come first: SetPause changes only the menu mark, so the picture has to be chosen
  // after the stored pause state is in.
  ReadSettings(*this);
  FTrayIcon = std::make_unique<platform::TIcon>();
  UpdateTrayIcon();
}

void TFmMein::FormDestroy(TObject*) {
  FTrayIcon.reset();
  // Takes the values from the controls, which must still exist at this point.
  WriteSettings(*this);
}

// --- The option model. Each option lives in one control; a menu item of a check-box option
// toggles the check box, whose handler copies the state to the menu.

void TFmMein::SetShowFirst(bool value) {
  mnFormpr->SetChecked(value);
  cb1->SetChecked(value);
}

void TFmMein::SetChooseName(bool value) {
  mnOrgFile->SetChecked(value);
  CB2->SetChecked(value);
}

void TFmMein::SetPause(bool value) {
  mnStop->SetChecked(value);
}

void TFmMein::SetOpenAfter(bool value) {
  mnOpen->SetChecked(value);
  CB3->SetChecked(value);
}

void TFmMein::SetSameNameMode(int value) {
  // The description already starts with index 0 and N1 checked, so 0 needs no work on a new
  // window. For 2, the marks are cleared, RG1 moves to index 2 and RG1Click marks N3.
  if (value == 0) return;
  N1->SetChecked(false);
  N2->SetChecked(false);
  N3->SetChecked(false);
  RG1->SetItemIndex(value);
}

void TFmMein::cb1Click(TObject*) {
  mnFormpr->SetChecked(cb1->Checked());
}

void TFmMein::mnFormprClick(TObject*) {
  cb1->SetChecked(!cb1->Checked());
}

void TFmMein::CB2Click(TObject*) {
  mnOrgFile->SetChecked(CB2->Checked());
}

void TFmMein::mnOrgFileClick(TObject*) {
  CB2->SetChecked(!CB2->Checked());
}

void TFmMein::CB3Click(TObject*) {
  mnOpen->SetChecked(CB3->Checked());
}

void TFmMein::mnOpenClick(TObject*) {
  CB3->SetChecked(!CB3->Checked());
}

void TFmMein::RG1Click(TObject*) {
  const int mode = RG1->ItemIndex();
  // An index of -1 leaves all three unmarked.
  N1->SetChecked(mode == 0);
  N2->SetChecked(mode == 1);
  N3->SetChecked(mode == 2);
}

void TFmMein::N1Click(TObject* Sender) {
  // One handler serves three items, so the sender tells which mode was picked.
  if (Sender == N1) {
    RG1->SetItemIndex(0);
  } else if (Sender == N2) {
    RG1->SetItemIndex(1);
  } else if (Sender == N3) {
    RG1->SetItemIndex(2);
  }
}

void TFmMein::mnStopClick(TObject*) {
  mnStop->SetChecked(!mnStop->Checked());
  UpdateTrayIcon();
}

void TFmMein::UpdateTrayIcon() {
  if (!FTrayIcon) return;
  // The index follows the order of the ImageList1 pictures in the description: 0 is monitoring, 1
  // is paused.
  ImageList1->GetIcon(mnStop->Checked() ? 1 : 0, *FTrayIcon);
  IconTray1->SetIcon(FTrayIcon.get());
}

// --- Show, hide and end.

void TFmMein::IconTray1DblClick(TObject*) {
  FmMein->Show();
}

void TFmMein::mnShowFormClick(TObject*) {
  FmMein->Show();
}

void TFmMein::btHideClick(TObject*) {
  FmMein->Hide();
}

void TFmMein::mnEndClick(TObject*) {
  FmMein->Close();
}

// --- The contents viewer: a fresh copy of the clipboard text for one showing.

void TFmMein::bteditClick(TObject*) {
  TFmEdit& viewer = platform::Application().CreateForm(FmEdit);
  // Stands before the clipboard is read, so that an error while reading releases the viewer too.
  ScopedRelease release(viewer);
  viewer.bText->Clear();
  viewer.bText->SetText(platform::Clipboard().AsText());
  viewer.ShowModal();
}
