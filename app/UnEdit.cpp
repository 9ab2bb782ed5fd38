/*
 * Defines a modal dialog with a text box and a closing button, laid out by a static description
 * instead of by code. The constructor ties the two member pointers to the component names used in
 * that description. The main window's bteditClick then replaces the text, shows the dialog and
 * releases it.
 */
#include "app/UnEdit.h"

#include "app/DescriptionValues.h"

using namespace desc;

TFmEdit* FmEdit = nullptr;

TFmEdit::TFmEdit(platform::TComponent* owner) : platform::TForm(owner) {
  // The string has to match the component's name in Description, since the name is what links the
  // two.
  RegisterField("bText", bText);
  RegisterField("btClose", btClose);
}

TFmEdit::~TFmEdit() {
  // A newer viewer may have taken over FmEdit by now; clearing the pointer unconditionally would
  // lose that one.
  if (FmEdit == this) FmEdit = nullptr;
}

const platform::ComponentDesc* TFmEdit::Description() const {
  // Built on the first call and shared by later viewers. The text box ends at 8 + 297 = 305 of 311
  // across, and the button at 168 + 25 = 193 of 204 down, so larger controls need a larger client
  // area. The initial line bText is cleared before the viewer is shown.
  static const platform::ComponentDesc description{"TFmEdit",
                                                   "FmEdit",
                                                   With({{"Left", Int(171)},
                                                         {"Top", Int(107)},
                                                         {"AutoScroll", Bool(false)},
                                                         {"Caption", Text("クリップボードの内容")},
                                                         {"ClientHeight", Int(204)},
                                                         {"ClientWidth", Int(311)}},
                                                        WindowFont()),
                                                   {
                                                       {"TRichEdit",
                                                        "bText",
                                                        {{"Left", Int(8)},
                                                         {"Top", Int(8)},
                                                         {"Width", Int(297)},
                                                         {"Height", Int(153)},
                                                         {"Lines", Items({"bText"})},
                                                         {"PlainText", Bool(true)},
                                                         {"ScrollBars", Ident("ssBoth")},
                                                         {"TabOrder", Int(0)}},
                                                        {}},
                                                       {"TButton",
                                                        "btClose",
                                                        {{"Left", Int(120)},
                                                         {"Top", Int(168)},
                                                         {"Width", Int(75)},
                                                         {"Height", Int(25)},
                                                         {"Caption", Text("閉じる")},
                                                         {"ModalResult", Int(1)},
                                                         {"TabOrder", Int(1)}},
                                                        {}},
                                                   }};
  return &description;
}
