/*
 * Holds the main window's layout as data: a tree of components with their stored properties, event
 * handlers given by name. MakeDescription assembles it with two small builders, one for placed
 * controls and one for menu items, and writes the components without a position out in full.
 * Description hands out the finished tree. The names have to agree with those registered in the
 * TFmMein constructor, and several values carry meaning for the window's handlers, so a change
 * here can need a matching one there.
 */
#include "app/DescriptionValues.h"
#include "app/Pictures.h"
#include "app/UnMein.h"

using namespace desc;
using platform::ComponentDesc;

namespace {

// Puts the four geometry properties ahead of the control's own and gives it no children. The
// numbers run left, top, width, height: Shape2 at 32, 216, 193, 73 reaches 225 across and 289
// down, inside the client area of 254 by 301, and encloses btedit, btMake and btHide.
ComponentDesc Control(const char* kind, const char* name, int left, int top, int width, int height,
                      const Props& more = {}) {
  // With only appends, so a property repeated in more would be listed twice instead of replacing
  // the first.
  return {
      kind,
      name,
      With({{"Left", Int(left)}, {"Top", Int(top)}, {"Width", Int(width)}, {"Height", Int(height)}},
           more),
      {}};
}

// Children make a submenu: mnFileOpe passes an empty property list to reach that last argument and
// nests N1, N2 and N3. The list is taken by value so that it can be moved into the result.
ComponentDesc Item(const char* name, const char* caption, const Props& more = {},
                   std::vector<ComponentDesc> children = {}) {
  return {"TMenuItem", name, With({{"Caption", Text(caption)}}, more), std::move(children)};
}

// The order of RG1's items is the same-name mode itself: 0 asks, 1 appends, 2 overwrites, as the
// handlers and the stored setting count them. ItemIndex 0 and the check on N1 have to agree,
// because SetSameNameMode skips 0. The ImageList1 pictures likewise keep their order for
// UpdateTrayIcon. btMake and btedit start disabled until NkClipDetector1ClipChange finds text on
// the clipboard.
ComponentDesc MakeDescription() {
  // Some names are used more than once: btEnd and mnEnd share mnEndClick, N1 to N3 share N1Click,
  // and IconTray1 refers to the popup menu as mn1. Renaming one of these means changing each place
  // that mentions it.
  return {
      "TFmMein",
      "FmMein",
      With({{"Left", Int(158)},
            {"Top", Int(74)},
            {"BorderStyle", Ident("bsDialog")},
            {"Caption", Text("Quillnest v1.10")},
            {"ClientHeight", Int(301)},
            {"ClientWidth", Int(254)},
            {"FormStyle", Ident("fsStayOnTop")},
            {"OnCreate", Handler("FormCreate")},
            {"OnDestroy", Handler("FormDestroy")}},
           WindowFont()),
      {
          Control("TShape", "Shape1", 131, 4, 110, 31, {{"Brush.Color", Ident("clGray")}}),
          Control("TShape", "Shape2", 32, 216, 193, 73, {{"Brush.Color", Ident("clBlue")}}),
          Control("TButton", "btMake", 40, 256, 97, 25,
                  {{"Caption", Text("ファイル作成")},
                   {"Enabled", Bool(false)},
                   {"TabOrder", Int(0)},
                   {"OnClick", Handler("btMakeClick")}}),
          Control("TCheckBox", "cb1", 24, 40, 185, 17,
                  {{"Caption", Text("ファイル作成前にフォーム表示")},
                   {"TabOrder", Int(1)},
                   {"OnClick", Handler("cb1Click")}}),
          Control("TButton", "btHide", 144, 256, 73, 25,
                  {{"Caption", Text("最小化")},
                   {"TabOrder", Int(2)},
                   {"OnClick", Handler("btHideClick")}}),
          Control("TCheckBox", "CB2", 24, 64, 177, 17,
                  {{"Caption", Text("保存ファイル名の任意指定")},
                   {"TabOrder", Int(3)},
                   {"OnClick", Handler("CB2Click")}}),
          Control("TRadioGroup", "RG1", 40, 88, 185, 89,
                  {{"Caption", Text("同名ファイルの処理")},
                   {"ItemIndex", Int(0)},
                   {"Items", Items({"処理を問い合わせる", "ファイルの終わりに追加する",
                                    "ファイルを上書きする"})},
                   {"TabOrder", Int(4)},
                   {"OnClick", Handler("RG1Click")}}),
          Control("TCheckBox", "CB3", 24, 184, 177, 17,
                  {{"Caption", Text("作成後、そのファイルを開く")},
                   {"TabOrder", Int(5)},
                   {"OnClick", Handler("CB3Click")}}),
          Control("TButton", "btedit", 40, 224, 177, 25,
                  {{"Caption", Text("クリップボードの内容確認")},
                   {"Enabled", Bool(false)},
                   {"TabOrder", Int(6)},
                   {"OnClick", Handler("bteditClick")}}),
          Control("TBitBtn", "btEnd", 136, 8, 99, 22,
                  With({{"Caption", Text("プログラム終了")},
                        {"TabOrder", Int(7)},
                        {"OnClick", Handler("mnEndClick")}},
                       WindowFont("clRed"))),
          {"TIconTray",
           "IconTray1",
           {{"Icon", Ident(kMonitoringPicture)},
            {"HideMainForm", Bool(true)},
            {"RBtnPopupMenu", Ident("mn1")},
            {"OnDblClick", Handler("IconTray1DblClick")}},
           {}},
          {"TNkClipDetector",
           "NkClipDetector1",
           {{"OnClipChange", Handler("NkClipDetector1ClipChange")}},
           {}},
          {"TPopupMenu",
           "mn1",
           {},
           {
               Item("mnFormpr", "ファイル作成前にフォームを表示",
                    {{"OnClick", Handler("mnFormprClick")}}),
               Item("mnOrgFile", "保存ファイル名の任意指定",
                    {{"OnClick", Handler("mnOrgFileClick")}}),
               Item("mnFileOpe", "同名ファイルの処理", {},
                    {
                        Item("N1", "問い合わせる",
                             {{"Checked", Bool(true)}, {"OnClick", Handler("N1Click")}}),
                        Item("N2", "文書末に追加", {{"OnClick", Handler("N1Click")}}),
                        Item("N3", "文書を上書き", {{"OnClick", Handler("N1Click")}}),
                    }),
               Item("mnOpen", "作成後、そのファイルを開く", {{"OnClick", Handler("mnOpenClick")}}),
               Item("n5", "-"),
               Item("mnStop", "監視の一時停止", {{"OnClick", Handler("mnStopClick")}}),
               Item("mnShowForm", "フォームを表示（最大化）",
                    {{"OnClick", Handler("mnShowFormClick")}}),
               Item("mnEnd", "プログラム終了(常駐終了)", {{"OnClick", Handler("mnEndClick")}}),
           }},
          {"TSaveDialog",
           "SaveDialog1",
           {{"DefaultExt", Text(".txt")},
            {"Filter", Text("テキスト文書(*.txt)|*.txt")},
            {"FilterIndex", Int(1)}},
           {}},
          {"TSingleInstance",
           "SingleInstance1",
           {{"DupInstAction", Ident("diTerminate")},
            {"ErrorMessage", Text("すでに起動されています")},
            {"UniqueName", Text("Ident6779")}},
           {}},
          {"TImageList",
           "ImageList1",
           {{"Height", Int(32)},
            {"Width", Int(32)},
            {"Masked", Bool(true)},
            {"Images", Items({kMonitoringPicture, kPausedPicture})}},
           {}},
          // The informational values were stored by the designer's machine; the component
          // discards them and shows what it gathers where the program runs.
          {"TSysInfo",
           "SysInfo1",
           {{"Owner", Text("UnKnownUserName")},
            {"ComputerName", Text("DESIGNPC")},
            {"WindowsDir", Text("C:\\WINDOWS")},
            {"WindowsSystemDir", Text("C:\\WINDOWS\\SYSTEM")},
            {"NtProductType", Ident("ntWorkStation")},
            {"MemoryAutoRefreshInterval", Int(1000)},
            {"PlatForm", Text("Windows95")},
            {"Version", Text("4.0")}},
           {}},
      }};
}

}  // namespace

const platform::ComponentDesc* TFmMein::Description() const {
  // The local static is built once, on the first call, and lives until the program ends, so the
  // pointer handed out stays valid.
  static const ComponentDesc description = MakeDescription();
  return &description;
}
