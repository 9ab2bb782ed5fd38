#pragma once

#include <memory>
#include <string>

#include "components/NkClipDetector.h"
#include "components/SysCtrls.h"
#include "platform/core/vcl/Dialogs.h"
#include "platform/core/vcl/Forms.h"
#include "platform/core/vcl/Graphics.h"
#include "platform/core/vcl/Menus.h"
#include "platform/core/vcl/StdCtrls.h"
#include "sysinfo/SysInfo.h"

class TLightStrings;

// The main window: host of every resident component, holder of the five user options, and
// the place where clipboard text becomes a capture file.
class TFmMein : public platform::TForm {
 public:
  using TObject = platform::TObject;

  explicit TFmMein(platform::TComponent* owner);
  ~TFmMein() override;

  std::string ClassName() const override { return "TFmMein"; }
  const platform::ComponentDesc* Description() const override;

  // Parts of the stored description, bound by name.
  platform::TShape* Shape1 = nullptr;
  platform::TShape* Shape2 = nullptr;
  platform::TButton* btMake = nullptr;
  platform::TCheckBox* cb1 = nullptr;
  platform::TButton* btHide = nullptr;
  platform::TCheckBox* CB2 = nullptr;
  platform::TRadioGroup* RG1 = nullptr;
  platform::TCheckBox* CB3 = nullptr;
  platform::TButton* btedit = nullptr;
  platform::TBitBtn* btEnd = nullptr;
  TIconTray* IconTray1 = nullptr;
  TNkClipDetector* NkClipDetector1 = nullptr;
  platform::TPopupMenu* mn1 = nullptr;
  platform::TMenuItem* mnFormpr = nullptr;
  platform::TMenuItem* mnOrgFile = nullptr;
  platform::TMenuItem* mnFileOpe = nullptr;
  platform::TMenuItem* N1 = nullptr;
  platform::TMenuItem* N2 = nullptr;
  platform::TMenuItem* N3 = nullptr;
  platform::TMenuItem* mnOpen = nullptr;
  platform::TMenuItem* n5 = nullptr;
  platform::TMenuItem* mnStop = nullptr;
  platform::TMenuItem* mnShowForm = nullptr;
  platform::TMenuItem* mnEnd = nullptr;
  platform::TSaveDialog* SaveDialog1 = nullptr;
  TSingleInstance* SingleInstance1 = nullptr;
  platform::TImageList* ImageList1 = nullptr;
  TSysInfo* SysInfo1 = nullptr;

  // Event handlers.
  void FormCreate(TObject* Sender);
  void FormDestroy(TObject* Sender);
  void NkClipDetector1ClipChange(TObject* Sender);
  void btMakeClick(TObject* Sender);
  void bteditClick(TObject* Sender);
  void btHideClick(TObject* Sender);
  void mnShowFormClick(TObject* Sender);
  void IconTray1DblClick(TObject* Sender);
  void mnEndClick(TObject* Sender);
  void cb1Click(TObject* Sender);
  void CB2Click(TObject* Sender);
  void CB3Click(TObject* Sender);
  void RG1Click(TObject* Sender);
  void mnFormprClick(TObject* Sender);
  void mnOrgFileClick(TObject* Sender);
  void mnOpenClick(TObject* Sender);
  void N1Click(TObject* Sender);
  void mnStopClick(TObject* Sender);

  // The picture currently handed to the notification-area icon; null outside the window's
  // lifetime proper (before FormCreate ends, after FormDestroy begins).
  const platform::TIcon* TrayIcon() const { return FTrayIcon.get(); }

 private:
  friend void ReadSettings(TFmMein& form);
  friend void WriteSettings(const TFmMein& form);

  void SetShowFirst(bool value);
  void SetChooseName(bool value);
  void SetPause(bool value);
  void SetOpenAfter(bool value);
  void SetSameNameMode(int value);
  void UpdateTrayIcon();
  void MakeFile();
  bool WriteLinesToFile(const std::string& path, const TLightStrings& lines);
  // The working directory handed to the shell when a capture file is opened.
  std::string ShellWorkingDirectory() const;

  std::unique_ptr<platform::TIcon> FTrayIcon;
};

// The one main window; set as soon as the window object exists.
extern TFmMein* FmMein;
