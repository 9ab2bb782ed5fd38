#include "app/DescriptionValues.h"
#include "app/Pictures.h"
#include "app/UnMein.h"

using namespace desc;
using platform::ComponentDesc;

namespace {

ComponentDesc Control(const char* kind, const char* name, int left, int top, int width, int height,
                      Props more = {}) {
  return {
      kind,
      name,
      With({{"Left", I(left)}, {"Top", I(top)}, {"Width", I(width)}, {"Height", I(height)}}, more),
      {}};
}

ComponentDesc Item(const char* name, const char* caption, Props more = {},
                   std::vector<ComponentDesc> children = {}) {
  return {"TMenuItem", name, With({{"Caption", S(caption)}}, more), std::move(children)};
}

ComponentDesc MakeDescription() {
  return {
      "TFmMein",
      "FmMein",
      With({{"Left", I(158)},
            {"Top", I(74)},
            {"BorderStyle", Id("bsDialog")},
            {"Caption", S("Quillnest v1.10")},
            {"ClientHeight", I(301)},
            {"ClientWidth", I(254)},
            {"FormStyle", Id("fsStayOnTop")},
            {"OnCreate", On("FormCreate")},
            {"OnDestroy", On("FormDestroy")}},
           WindowFont()),
      {
          Control("TShape", "Shape1", 131, 4, 110, 31, {{"Brush.Color", Id("clGray")}}),
          Control("TShape", "Shape2", 32, 216, 193, 73, {{"Brush.Color", Id("clBlue")}}),
          Control("TButton", "btMake", 40, 256, 97, 25,
                  {{"Caption", S("ファイル作成")},
                   {"Enabled", B(false)},
                   {"TabOrder", I(0)},
                   {"OnClick", On("btMakeClick")}}),
          Control("TCheckBox", "cb1", 24, 40, 185, 17,
                  {{"Caption", S("ファイル作成前にフォーム表示")},
                   {"TabOrder", I(1)},
                   {"OnClick", On("cb1Click")}}),
          Control("TButton", "btHide", 144, 256, 73, 25,
                  {{"Caption", S("最小化")}, {"TabOrder", I(2)}, {"OnClick", On("btHideClick")}}),
          Control("TCheckBox", "CB2", 24, 64, 177, 17,
                  {{"Caption", S("保存ファイル名の任意指定")},
                   {"TabOrder", I(3)},
                   {"OnClick", On("CB2Click")}}),
          Control("TRadioGroup", "RG1", 40, 88, 185, 89,
                  {{"Caption", S("同名ファイルの処理")},
                   {"ItemIndex", I(0)},
                   {"Items", List({"処理を問い合わせる", "ファイルの終わりに追加する",
                                   "ファイルを上書きする"})},
                   {"TabOrder", I(4)},
                   {"OnClick", On("RG1Click")}}),
          Control("TCheckBox", "CB3", 24, 184, 177, 17,
                  {{"Caption", S("作成後、そのファイルを開く")},
                   {"TabOrder", I(5)},
                   {"OnClick", On("CB3Click")}}),
          Control("TButton", "btedit", 40, 224, 177, 25,
                  {{"Caption", S("クリップボードの内容確認")},
                   {"Enabled", B(false)},
                   {"TabOrder", I(6)},
                   {"OnClick", On("bteditClick")}}),
          Control("TBitBtn", "btEnd", 136, 8, 99, 22,
                  With({{"Caption", S("プログラム終了")},
                        {"TabOrder", I(7)},
                        {"OnClick", On("mnEndClick")}},
                       WindowFont("clRed"))),
          {"TIconTray",
           "IconTray1",
           {{"Icon", Id(kMonitoringPicture)},
            {"HideMainForm", B(true)},
            {"RBtnPopupMenu", Id("mn1")},
            {"OnDblClick", On("IconTray1DblClick")}},
           {}},
          {"TNkClipDetector",
           "NkClipDetector1",
           {{"OnClipChange", On("NkClipDetector1ClipChange")}},
           {}},
          {"TPopupMenu",
           "mn1",
           {},
           {
               Item("mnFormpr", "ファイル作成前にフォームを表示",
                    {{"OnClick", On("mnFormprClick")}}),
               Item("mnOrgFile", "保存ファイル名の任意指定", {{"OnClick", On("mnOrgFileClick")}}),
               Item("mnFileOpe", "同名ファイルの処理", {},
                    {
                        Item("N1", "問い合わせる",
                             {{"Checked", B(true)}, {"OnClick", On("N1Click")}}),
                        Item("N2", "文書末に追加", {{"OnClick", On("N1Click")}}),
                        Item("N3", "文書を上書き", {{"OnClick", On("N1Click")}}),
                    }),
               Item("mnOpen", "作成後、そのファイルを開く", {{"OnClick", On("mnOpenClick")}}),
               Item("n5", "-"),
               Item("mnStop", "監視の一時停止", {{"OnClick", On("mnStopClick")}}),
               Item("mnShowForm", "フォームを表示（最大化）", {{"OnClick", On("mnShowFormClick")}}),
               Item("mnEnd", "プログラム終了(常駐終了)", {{"OnClick", On("mnEndClick")}}),
           }},
          {"TSaveDialog",
           "SaveDialog1",
           {{"DefaultExt", S(".txt")},
            {"Filter", S("テキスト文書(*.txt)|*.txt")},
            {"FilterIndex", I(1)}},
           {}},
          {"TSingleInstance",
           "SingleInstance1",
           {{"DupInstAction", Id("diTerminate")},
            {"ErrorMessage", S("すでに起動されています")},
            {"UniqueName", S("Ident6779")}},
           {}},
          {"TImageList",
           "ImageList1",
           {{"Height", I(32)},
            {"Width", I(32)},
            {"Masked", B(true)},
            {"Images", List({kMonitoringPicture, kPausedPicture})}},
           {}},
          // The informational values were stored by the designer's machine; the component
          // discards them and shows what it gathers where the program runs.
          {"TSysInfo",
           "SysInfo1",
           {{"Owner", S("UnKnownUserName")},
            {"ComputerName", S("DESIGNPC")},
            {"WindowsDir", S("C:\\WINDOWS")},
            {"WindowsSystemDir", S("C:\\WINDOWS\\SYSTEM")},
            {"NtProductType", Id("ntWorkStation")},
            {"MemoryAutoRefreshInterval", I(1000)},
            {"PlatForm", S("Windows95")},
            {"Version", S("4.0")}},
           {}},
      }};
}

}  // namespace

const platform::ComponentDesc* TFmMein::Description() const {
  static const ComponentDesc description = MakeDescription();
  return &description;
}
