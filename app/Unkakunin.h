#pragma once

#include <string>

#include "platform/core/vcl/Forms.h"
#include "platform/core/vcl/StdCtrls.h"

// The same-name confirmation dialog: append (yes), overwrite (no) or write nothing (cancel).
class TFmKakunin : public platform::TForm {
 public:
  using TObject = platform::TObject;

  explicit TFmKakunin(platform::TComponent* owner);
  ~TFmKakunin() override;

  std::string ClassName() const override { return "TFmKakunin"; }
  const platform::ComponentDesc* Description() const override;

  platform::TLabel* Label1 = nullptr;
  platform::TLabel* Label2 = nullptr;
  platform::TButton* Button1 = nullptr;
  platform::TButton* Button2 = nullptr;
  platform::TButton* Button3 = nullptr;

  // Captures start while another program has the focus: bring the program, then the
  // dialog, to the front.
  void FormShow(TObject* Sender);
  void FormPaint(TObject* Sender);
};

// The most recently created confirmation dialog.
extern TFmKakunin* FmKakunin;
