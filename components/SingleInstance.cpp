#include "components/SingleInstance.h"

#include <chrono>
#include <random>

#include "components/SysCtrlsUnit.h"
#include "platform/core/runtime/StrUtils.h"
#include "platform/core/vcl/Application.h"
#include "platform/core/winapi/KernelApi.h"
#include "platform/core/winapi/System.h"
#include "platform/core/winapi/Windows.h"

using namespace platform;

namespace {

constexpr int kNameBuffer = 79;

bool SameTextAscii(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// Looks for the first instance's application window: class "TApplication", not ours, with
// our executable's name as its title; remembers its last active popup for program end.
void ActivateFirstSearch() {
  TApplication& app = Application();
  const std::string title = ChangeFileExt(ExtractFileName(app.ExeName()), "");
  HWND found = 0;
  EnumWindows([&](HWND window) {
    if (!SameTextAscii(GetClassNameA(window, kNameBuffer), "TApplication")) return true;
    if (window == app.Handle()) return true;
    if (!SameTextAscii(GetWindowTextA(window, kNameBuffer), title)) return true;
    found = window;
    return false;
  });
  if (found != 0) SysCtrls().windowToBringForward = GetLastActivePopup(found);
}

}  // namespace

TSingleInstance::TSingleInstance(TComponent* owner)
    : TComponent(owner), ErrorMessage("すでに起動されています") {
  SysCtrlsUnit& unit = SysCtrls();
  if (++unit.liveGuards > 1) {
    // The destructor does not run for a failed construction.
    --unit.liveGuards;
    throw EMultiSingleInstance("Only single component allowed");
  }
  if (Designing()) {
    std::mt19937 random(static_cast<std::mt19937::result_type>(
        std::chrono::system_clock::now().time_since_epoch().count()));
    UniqueName = "Ident" + IntToStr(std::uniform_int_distribution<int>(0, 9999)(random));
  }
}

TSingleInstance::~TSingleInstance() {
  if (!System::Installed()) return;
  // Never waited on, so nothing is owned; the handle stays open and the name taken until
  // the process ends.
  if (!Designing() && mutex_ != 0) ReleaseMutex(mutex_);
  --SysCtrls().liveGuards;
}

void TSingleInstance::Loaded() {
  TComponent::Loaded();
  if (Designing()) return;
  HANDLE probe = OpenMutexA(MUTEX_ALL_ACCESS, false, UniqueName);
  if (probe == 0) {
    HANDLE created = CreateMutexA(false, UniqueName);
    if (created == 0 || GetLastError() != ERROR_ALREADY_EXISTS) {
      mutex_ = created;
      return;
    }
    // Another instance took the name between our probe and our creation.
    probe = created;
  }
  CloseHandle(probe);
  Duplicate();
}

void TSingleInstance::Duplicate() {
  if (OnDuplicate) OnDuplicate(this);
  switch (DupInstAction) {
    case diActivateFirst:
      ActivateFirstSearch();
      Application().Terminate();
      break;
    case diException:
      throw EMultiAppInstance(ErrorMessage);
    case diTerminate:
      Application().Terminate();
      break;
  }
}
