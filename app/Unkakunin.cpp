/*
 * Asks what to do about a file of the same name through a dialog that is laid out as data rather
 * than by code. The constructor registers fields and handlers under names, and Description() hands
 * over a component tree that uses the same names, so both sides have to be changed together. The
 * buttons have no click handlers; each carries a modal result as the answer. Showing and painting
 * each ask for a window to come to the foreground.
 */
#include "app/Unkakunin.h"

#include "app/DescriptionValues.h"
#include "platform/core/vcl/Application.h"
#include "platform/core/winapi/Windows.h"

using namespace desc;

TFmKakunin* FmKakunin = nullptr;

TFmKakunin::TFmKakunin(platform::TComponent* owner) : platform::TForm(owner) {
  RegisterField("Label1", Label1);
  RegisterField("Label2", Label2);
  RegisterField("Button1", Button1);
  RegisterField("Button2", Button2);
  RegisterField("Button3", Button3);
  RegisterMethod("FormShow", [this](TObject* sender) { FormShow(sender); });
  RegisterMethod("FormPaint", [this](TObject* sender) { FormPaint(sender); });
}

TFmKakunin::~TFmKakunin() {
  // The global may already point to a newer dialog, so it is cleared only while it still names
  // this one.
  if (FmKakunin == this) FmKakunin = nullptr;
}

void TFmKakunin::FormShow(TObject*) {
  platform::SetForegroundWindow(platform::Application().Handle());
}

void TFmKakunin::FormPaint(TObject*) {
  // Runs on every repaint, not just the first, so the dialog asks for the foreground again each
  // time.
  platform::SetForegroundWindow(Handle());
}

namespace {

platform::ComponentDesc Label(const char* name, int top, int width, const char* caption) {
  return {"TLabel",
          name,
          {{"Left", Int(24)},
           {"Top", Int(top)},
           {"Width", Int(width)},
           {"Height", Int(12)},
           {"Caption", Text(caption)}},
          {}};
}

// Top and width are fixed so that the buttons form one row: lefts 40, 136 and 224 with width 75
// leave gaps of 21 and 13, and the last ends at 299 of 351.
platform::ComponentDesc Button(const char* name, int left, int height, const char* caption,
                               int modalResult, int tabOrder) {
  return {"TButton",
          name,
          {{"Left", Int(left)},
           {"Top", Int(56)},
           {"Width", Int(75)},
           {"Height", Int(height)},
           {"Caption", Text(caption)},
           {"ModalResult", Int(modalResult)},
           {"TabOrder", Int(tabOrder)}},
          {}};
}

}  // namespace

const platform::ComponentDesc* TFmKakunin::Description() const {
  // Built on the first call and shared by all instances; the returned pointer stays valid until
  // the program ends.
  static const platform::ComponentDesc description{
      "TFmKakunin",
      "FmKakunin",
      With({{"Left", Int(200)},
            {"Top", Int(107)},
            {"BorderStyle", Ident("bsDialog")},
            {"Caption", Text("FmKakunin")},
            {"ClientHeight", Int(93)},
            {"ClientWidth", Int(351)},
            {"OnPaint", Handler("FormPaint")},
            {"OnShow", Handler("FormShow")}},
           WindowFont()),
      {
          Label("Label1", 8, 204, "同名ファイルがあります。追加しますか。"),
          Label("Label2", 32, 295, "「いいえ」で上書き、キャンセルで文書作成を取り消します。"),
          Button("Button1", 40, 21, "はい（&Y）", platform::mrYes, 0),
          Button("Button2", 136, 22, "いいえ（&N）", platform::mrNo, 1),
          Button("Button3", 224, 21, "ｷｬﾝｾﾙ", platform::mrCancel, 2),
      }};
  return &description;
}
