/*
 * Registers the built-in form, control, menu, dialog and timer classes, each with a name, a
 * creator (null for the form) and a list of named property setters. A setter receives a parsed
 * PropValue, converts it with one of the As functions and stores it through a method or public
 * field of the object. FontProperties and ControlProperties supply the entries that several
 * classes share, and Concat joins the pieces in order. RegisterStandardClasses hands the finished
 * lists to RegisterClass. Only the event setters use the Reader, which AsHandler takes to turn a
 * value into a handler.
 */
#include "platform/core/vcl/StandardClasses.h"

#include <map>

#include "platform/core/runtime/Exceptions.h"
#include "platform/core/vcl/Descriptions.h"
#include "platform/core/vcl/Dialogs.h"
#include "platform/core/vcl/Forms.h"
#include "platform/core/vcl/Graphics.h"
#include "platform/core/vcl/Menus.h"
#include "platform/core/vcl/StdCtrls.h"
#include "platform/core/vcl/Timer.h"

namespace platform {

namespace {

// The match is exact and case-sensitive, and only the names in the table are known: "clRed" gives
// clRed, while "clGreen" throws with that name in the message.
TColor ColorByName(const std::string& name) {
  static const std::map<std::string, TColor> colors = {
      {"clBlack", clBlack},     {"clRed", clRed},      {"clBlue", clBlue},
      {"clGray", clGray},       {"clWhite", clWhite},  {"clWindowText", clWindowText},
      {"clBtnFace", clBtnFace}, {"clWindow", clWindow}};
  auto it = colors.find(name);
  if (it == colors.end()) throw Exception("Invalid property value: " + name);
  return it->second;
}

TColor AsColor(const PropValue& v) {
  // An integer is taken as the color value itself and skips the table, so 255 becomes TColor 255;
  // anything else must pass AsIdent and then be a listed name.
  if (std::holds_alternative<std::int64_t>(v)) return static_cast<TColor>(AsInt(v));
  return ColorByName(AsIdent(v));
}

// Each instance serves as the creator in a class's registration, so T must derive from TComponent
// and have a constructor that takes the owner.
template <class T>
Owned<TComponent> Create(TComponent* owner) {
  return Owned<TComponent>(new T(owner));
}

// Font.* properties of a form or control, applied to a copy and stored whole.
template <class T>
std::vector<PropertyInfo> FontProperties() {
  // Wraps a change to one TFont field into a full property setter. The inner lambda holds `change`
  // by value because it outlives this call. Each setter starts from the present font, so setting
  // Font.Bold after Font.Height keeps the height.
  auto edit = [](auto change) {
    return [change](T& c, const PropValue& v, Reader&) {
      TFont font = c.Font();
      change(font, v);
      c.SetFont(font);
    };
  };
  return {
      Prop<T>("Font.Charset",
              edit([](TFont& f, const PropValue& v) { f.Charset = static_cast<int>(AsInt(v)); })),
      Prop<T>("Font.Color", edit([](TFont& f, const PropValue& v) { f.Color = AsColor(v); })),
      Prop<T>("Font.Height",
              edit([](TFont& f, const PropValue& v) { f.Height = static_cast<int>(AsInt(v)); })),
      Prop<T>("Font.Name", edit([](TFont& f, const PropValue& v) { f.Name = AsString(v); })),
      Prop<T>("Font.Bold", edit([](TFont& f, const PropValue& v) { f.Bold = AsBool(v); })),
  };
}

// The entries of `a` come first, then those of `b`, each in their own order. Both are taken by
// value, so callers pass temporaries or use std::move to avoid copying whole lists.
std::vector<PropertyInfo> Concat(std::vector<PropertyInfo> a, std::vector<PropertyInfo> b) {
  a.insert(a.end(), std::make_move_iterator(b.begin()), std::make_move_iterator(b.end()));
  return a;
}

int IntOf(const PropValue& v) {
  return static_cast<int>(AsInt(v));
}

// The form's list stands apart from ControlProperties: it offers ClientWidth and ClientHeight
// rather than Width and Height. Both go through SetClientSize, so each passes the other's current
// value along; otherwise setting one would overwrite the other.
std::vector<PropertyInfo> FormProperties() {
  using F = TForm;
  return Concat(
      {
          Prop<F>("Left", [](F& f, const PropValue& v, Reader&) { f.SetLeft(IntOf(v)); }),
          Prop<F>("Top", [](F& f, const PropValue& v, Reader&) { f.SetTop(IntOf(v)); }),
          Prop<F>("BorderStyle",
                  [](F& f, const PropValue& v, Reader&) {
                    // Built on first use and then shared. A name missing here makes at() throw
                    // std::out_of_range, and the border style stays as it was.
                    static const std::map<std::string, TBorderStyle> styles = {
                        {"bsNone", TBorderStyle::bsNone},
                        {"bsSingle", TBorderStyle::bsSingle},
                        {"bsSizeable", TBorderStyle::bsSizeable},
                        {"bsDialog", TBorderStyle::bsDialog},
                        {"bsToolWindow", TBorderStyle::bsToolWindow},
                        {"bsSizeToolWin", TBorderStyle::bsSizeToolWin}};
                    f.BorderStyle = styles.at(AsIdent(v));
                  }),
          Prop<F>("Caption", [](F& f, const PropValue& v, Reader&) { f.SetCaption(AsString(v)); }),
          Prop<F>("ClientHeight", [](F& f, const PropValue& v,
                                     Reader&) { f.SetClientSize(f.ClientWidth(), IntOf(v)); }),
          Prop<F>("ClientWidth", [](F& f, const PropValue& v,
                                    Reader&) { f.SetClientSize(IntOf(v), f.ClientHeight()); }),
          Prop<F>("AutoScroll",
                  [](F& f, const PropValue& v, Reader&) { f.AutoScroll = AsBool(v); }),
          Prop<F>("FormStyle",
                  [](F& f, const PropValue& v, Reader&) {
                    // Any identifier other than fsStayOnTop gives fsNormal; unlike BorderStyle,
                    // the name is not checked against a table.
                    f.FormStyle = AsIdent(v) == "fsStayOnTop" ? TFormStyle::fsStayOnTop
                                                              : TFormStyle::fsNormal;
                  }),
      },
      Concat(FontProperties<F>(),
             {
                 Prop<F>("Visible",
                         [](F& f, const PropValue& v, Reader&) { f.SetVisible(AsBool(v)); }),
                 Prop<F>("OnCreate",
                         [](F& f, const PropValue& v, Reader& r) { f.OnCreate = AsHandler(v, r); }),
                 Prop<F>("OnDestroy", [](F& f, const PropValue& v,
                                         Reader& r) { f.OnDestroy = AsHandler(v, r); }),
                 Prop<F>("OnPaint",
                         [](F& f, const PropValue& v, Reader& r) { f.OnPaint = AsHandler(v, r); }),
                 Prop<F>("OnShow",
                         [](F& f, const PropValue& v, Reader& r) { f.OnShow = AsHandler(v, r); }),
             }));
}

// Data properties first, events last, as published.
std::vector<PropertyInfo> ControlProperties(std::vector<PropertyInfo> own) {
  using C = TControl;
  std::vector<PropertyInfo> base = {
      Prop<C>("Left", [](C& c, const PropValue& v, Reader&) { c.SetLeft(IntOf(v)); }),
      Prop<C>("Top", [](C& c, const PropValue& v, Reader&) { c.SetTop(IntOf(v)); }),
      Prop<C>("Width", [](C& c, const PropValue& v, Reader&) { c.SetWidth(IntOf(v)); }),
      Prop<C>("Height", [](C& c, const PropValue& v, Reader&) { c.SetHeight(IntOf(v)); }),
      Prop<C>("Caption", [](C& c, const PropValue& v, Reader&) { c.SetCaption(AsString(v)); }),
      Prop<C>("Enabled", [](C& c, const PropValue& v, Reader&) { c.SetEnabled(AsBool(v)); }),
  };
  base = Concat(std::move(base), FontProperties<C>());
  // The class's own data properties go between the shared ones and the closing TabOrder, Visible
  // and OnClick: for a button, Cancel, Default and ModalResult follow Font.Bold. With an empty
  // `own`, as for TLabel, 6 + 5 + 3 = 14 entries remain.
  base = Concat(std::move(base), std::move(own));
  return Concat(
      std::move(base),
      {
          Prop<C>("TabOrder", [](C& c, const PropValue& v, Reader&) { c.SetTabOrder(IntOf(v)); }),
          Prop<C>("Visible", [](C& c, const PropValue& v, Reader&) { c.SetVisible(AsBool(v)); }),
          Prop<C>("OnClick",
                  [](C& c, const PropValue& v, Reader& r) { c.OnClick = AsHandler(v, r); }),
      });
}

// Serves TButton and TBitBtn alike, since the setters take a TButton and TBitBtn derives from it.
// ModalResult is read as a number, such as 1 for mrOk.
std::vector<PropertyInfo> ButtonProperties() {
  using B = TButton;
  return ControlProperties({
      Prop<B>("Cancel", [](B& b, const PropValue& v, Reader&) { b.Cancel = AsBool(v); }),
      Prop<B>("Default", [](B& b, const PropValue& v, Reader&) { b.Default = AsBool(v); }),
      Prop<B>("ModalResult", [](B& b, const PropValue& v, Reader&) { b.ModalResult = IntOf(v); }),
  });
}

// Menu items do not go through ControlProperties, so this list has no position, size or font
// entries.
std::vector<PropertyInfo> MenuItemProperties() {
  using M = TMenuItem;
  return {
      Prop<M>("Caption", [](M& m, const PropValue& v, Reader&) { m.SetCaption(AsString(v)); }),
      Prop<M>("Checked", [](M& m, const PropValue& v, Reader&) { m.SetChecked(AsBool(v)); }),
      Prop<M>("Enabled", [](M& m, const PropValue& v, Reader&) { m.Enabled = AsBool(v); }),
      Prop<M>("Visible", [](M& m, const PropValue& v, Reader&) { m.Visible = AsBool(v); }),
      Prop<M>("OnClick", [](M& m, const PropValue& v, Reader& r) { m.OnClick = AsHandler(v, r); }),
  };
}

}  // namespace

void RegisterStandardClasses() {
  // Later calls return early, so the reader may call this before every lookup. The flag has no
  // lock, so calls must not overlap on different threads.
  static bool done = false;
  if (done) return;
  done = true;
  // With a null creator this entry supplies only the form's properties; the form object itself has
  // to be made elsewhere.
  RegisterClass({"TForm", nullptr, FormProperties()});
  RegisterClass({"TButton", Create<TButton>, ButtonProperties()});
  RegisterClass({"TBitBtn", Create<TBitBtn>, ButtonProperties()});
  RegisterClass({"TLabel", Create<TLabel>, ControlProperties({})});
  RegisterClass(
      {"TCheckBox", Create<TCheckBox>,
       ControlProperties({Prop<TCheckBox>("Checked", [](TCheckBox& c, const PropValue& v, Reader&) {
         c.SetChecked(AsBool(v));
       })})});
  using RG = TRadioGroup;
  // ItemIndex may arrive before Items. While loading, SetItemIndex keeps the raw value and Loaded
  // clamps it once the items are there: index 2 stays 2 with three items and becomes 1 with two.
  // Clamping at once against the still empty list would turn it into -1.
  RegisterClass(
      {"TRadioGroup", Create<RG>,
       ControlProperties({
           Prop<RG>("Columns", [](RG& g, const PropValue& v, Reader&) { g.Columns = IntOf(v); }),
           Prop<RG>("ItemIndex",
                    [](RG& g, const PropValue& v, Reader&) { g.SetItemIndex(IntOf(v)); }),
           Prop<RG>("Items", [](RG& g, const PropValue& v, Reader&) { g.SetItems(AsStrings(v)); }),
       })});
  using SH = TShape;
  RegisterClass(
      {"TShape", Create<SH>,
       ControlProperties({
           Prop<SH>("Brush.Color",
                    [](SH& s, const PropValue& v, Reader&) { s.BrushColor = AsColor(v); }),
           Prop<SH>("Pen.Color",
                    [](SH& s, const PropValue& v, Reader&) { s.PenColor = AsColor(v); }),
           Prop<SH>("Pen.Width", [](SH& s, const PropValue& v, Reader&) { s.PenWidth = IntOf(v); }),
           Prop<SH>("Shape",
                    [](SH& s, const PropValue& v, Reader&) {
                      static const std::map<std::string, TShapeType> shapes = {
                          {"stRectangle", TShapeType::stRectangle},
                          {"stSquare", TShapeType::stSquare},
                          {"stRoundRect", TShapeType::stRoundRect},
                          {"stRoundSquare", TShapeType::stRoundSquare},
                          {"stEllipse", TShapeType::stEllipse},
                          {"stCircle", TShapeType::stCircle}};
                      // An unlisted name throws from at() before Shape is assigned.
                      s.Shape = shapes.at(AsIdent(v));
                    }),
       })});
  using RE = TRichEdit;
  RegisterClass(
      {"TRichEdit", Create<RE>,
       ControlProperties({
           Prop<RE>("Lines",
                    [](RE& e, const PropValue& v, Reader&) {
                      std::string text;
                      // Every line gets a line break, the last one too: "a" and "b" become
                      // "a\r\nb\r\n", and an empty list gives an empty text.
                      for (const std::string& line : AsStrings(v)) text += line + "\r\n";
                      e.SetText(text);
                    }),
           Prop<RE>("PlainText",
                    [](RE& e, const PropValue& v, Reader&) { e.PlainText = AsBool(v); }),
           Prop<RE>("ReadOnly", [](RE& e, const PropValue& v, Reader&) { e.ReadOnly = AsBool(v); }),
           Prop<RE>("ScrollBars",
                    [](RE& e, const PropValue& v, Reader&) {
                      static const std::map<std::string, TScrollStyle> styles = {
                          {"ssNone", TScrollStyle::ssNone},
                          {"ssHorizontal", TScrollStyle::ssHorizontal},
                          {"ssVertical", TScrollStyle::ssVertical},
                          {"ssBoth", TScrollStyle::ssBoth}};
                      e.ScrollBars = styles.at(AsIdent(v));
                    }),
           Prop<RE>("WordWrap", [](RE& e, const PropValue& v, Reader&) { e.WordWrap = AsBool(v); }),
       })});
  RegisterClass({"TMenuItem", Create<TMenuItem>, MenuItemProperties()});
  using PM = TPopupMenu;
  RegisterClass({"TPopupMenu",
                 Create<PM>,
                 {
                     Prop<PM>("AutoPopup",
                              [](PM& m, const PropValue& v, Reader&) { m.AutoPopup = AsBool(v); }),
                     Prop<PM>("OnPopup", [](PM& m, const PropValue& v,
                                            Reader& r) { m.OnPopup = AsHandler(v, r); }),
                 }});
  using IL = TImageList;
  RegisterClass(
      {"TImageList",
       Create<IL>,
       {
           Prop<IL>("Height", [](IL& l, const PropValue& v, Reader&) { l.Height = IntOf(v); }),
           Prop<IL>("Width", [](IL& l, const PropValue& v, Reader&) { l.Width = IntOf(v); }),
           Prop<IL>("Masked", [](IL& l, const PropValue& v, Reader&) { l.Masked = AsBool(v); }),
           Prop<IL>("Images",
                    [](IL& l, const PropValue& v, Reader&) {
                      // Assigning Images again replaces the pictures instead of adding to them.
                      // They are added in the order of the names, and an unknown name ends the
                      // loop with the earlier ones already in the list.
                      l.Clear();
                      for (const std::string& name : AsStrings(v)) {
                        PictureRef picture = FindPicture(name);
                        if (!picture) throw Exception("Picture " + name + " not found");
                        l.Add(std::move(picture));
                      }
                    }),
       }});
  using SD = TSaveDialog;
  RegisterClass(
      {"TSaveDialog",
       Create<SD>,
       {
           Prop<SD>("DefaultExt",
                    [](SD& d, const PropValue& v, Reader&) { d.DefaultExt = AsString(v); }),
           Prop<SD>("FileName",
                    [](SD& d, const PropValue& v, Reader&) { d.FileName = AsString(v); }),
           Prop<SD>("Filter", [](SD& d, const PropValue& v, Reader&) { d.Filter = AsString(v); }),
           Prop<SD>("FilterIndex",
                    [](SD& d, const PropValue& v, Reader&) { d.FilterIndex = IntOf(v); }),
           Prop<SD>("InitialDir",
                    [](SD& d, const PropValue& v, Reader&) { d.InitialDir = AsString(v); }),
           Prop<SD>("Title", [](SD& d, const PropValue& v, Reader&) { d.Title = AsString(v); }),
       }});
  using TM = TTimer;
  // Each setter that changes something checks again whether the timer should run, so the three may
  // come in any order. A new timer is enabled with an interval of 1000, so a description that
  // gives only OnTimer starts it.
  RegisterClass(
      {"TTimer",
       Create<TM>,
       {
           Prop<TM>("Enabled", [](TM& t, const PropValue& v, Reader&) { t.SetEnabled(AsBool(v)); }),
           Prop<TM>("Interval", [](TM& t, const PropValue& v,
                                   Reader&) { t.SetInterval(static_cast<unsigned>(AsInt(v))); }),
           Prop<TM>("OnTimer",
                    [](TM& t, const PropValue& v, Reader& r) { t.SetOnTimer(AsHandler(v, r)); }),
       }});
}

}  // namespace platform
