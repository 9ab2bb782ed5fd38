#pragma once

#include <string>

#include "platform/core/vcl/Forms.h"
#include "platform/core/vcl/StdCtrls.h"

// The contents viewer: shows a copy of the clipboard text; editing it changes nothing else.
class TFmEdit : public platform::TForm {
 public:
  explicit TFmEdit(platform::TComponent* owner);
  ~TFmEdit() override;

  std::string ClassName() const override { return "TFmEdit"; }
  const platform::ComponentDesc* Description() const override;

  platform::TRichEdit* bText = nullptr;
  platform::TButton* btClose = nullptr;
};

// The viewer of the current showing.
extern TFmEdit* FmEdit;
