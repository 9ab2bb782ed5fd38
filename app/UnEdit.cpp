#include "app/UnEdit.h"

#include "app/DescriptionValues.h"

using namespace desc;

TFmEdit* FmEdit = nullptr;

TFmEdit::TFmEdit(platform::TComponent* owner) : platform::TForm(owner) {
  RegisterField("bText", bText);
  RegisterField("btClose", btClose);
}

TFmEdit::~TFmEdit() {
  if (FmEdit == this) FmEdit = nullptr;
}

const platform::ComponentDesc* TFmEdit::Description() const {
  static const platform::ComponentDesc description{"TFmEdit",
                                                   "FmEdit",
                                                   With({{"Left", I(171)},
                                                         {"Top", I(107)},
                                                         {"AutoScroll", B(false)},
                                                         {"Caption", S("クリップボードの内容")},
                                                         {"ClientHeight", I(204)},
                                                         {"ClientWidth", I(311)}},
                                                        WindowFont()),
                                                   {
                                                       {"TRichEdit",
                                                        "bText",
                                                        {{"Left", I(8)},
                                                         {"Top", I(8)},
                                                         {"Width", I(297)},
                                                         {"Height", I(153)},
                                                         {"Lines", List({"bText"})},
                                                         {"PlainText", B(true)},
                                                         {"ScrollBars", Id("ssBoth")},
                                                         {"TabOrder", I(0)}},
                                                        {}},
                                                       {"TButton",
                                                        "btClose",
                                                        {{"Left", I(120)},
                                                         {"Top", I(168)},
                                                         {"Width", I(75)},
                                                         {"Height", I(25)},
                                                         {"Caption", S("閉じる")},
                                                         {"ModalResult", I(1)},
                                                         {"TabOrder", I(1)}},
                                                        {}},
                                                   }};
  return &description;
}
