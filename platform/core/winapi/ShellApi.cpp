/*
 * Keeps the system's table of notification icons in step with the backend, and turns mouse actions
 * and refusals into messages posted to the icon's window. The table, keyed by window and id,
 * decides which requests are valid. An icon has to be added before it can be modified, be given a
 * menu or produce messages.
 */
#include "platform/core/winapi/ShellApi.h"

#include "platform/core/winapi/System.h"
#include "platform/core/winapi/Windows.h"

namespace platform {

BOOL Shell_NotifyIconA(DWORD message, const NOTIFYICONDATAA& data) {
  System& sys = System::Current();
  auto& icons = sys.NotifyIcons();
  const auto key = std::make_pair(data.hWnd, data.uID);
  const bool known = icons.count(key) != 0;
  if ((message == NIM_ADD && known) || (message != NIM_ADD && !known)) return 0;
  if (message > NIM_DELETE) return 0;
  PictureRef picture = (data.uFlags & NIF_ICON) ? sys.IconPicture(data.hIcon) : nullptr;
  // Without NIF_ICON the request brings no picture, so the backend gets the one for the recorded
  // handle.
  if (message == NIM_MODIFY && !(data.uFlags & NIF_ICON)) {
    picture = sys.IconPicture(icons[key].hIcon);
  }
  // The table changes only after the backend accepts, so a refused add leaves the icon unknown.
  if (!sys.GetBackend().NotifyIcon(message, data, picture)) return 0;
  if (message == NIM_DELETE) {
    icons.erase(key);
  } else {
    icons[key] = data;
  }
  return 1;
}

void Shell_NotifyIconMenu(HWND window, UINT id, TPopupMenu* menu) {
  System& sys = System::Current();
  if (sys.NotifyIcons().count({window, id}) == 0) return;
  sys.GetBackend().NotifyIconMenu(window, id, menu);
}

void NotifyIconRefused(HWND window, UINT id) {
  System& sys = System::Current();
  auto it = sys.NotifyIcons().find({window, id});
  if (it == sys.NotifyIcons().end()) return;
  // Copied because the erase below destroys the entry, whose flags and callback message are still
  // needed.
  const NOTIFYICONDATAA record = it->second;
  sys.NotifyIcons().erase(it);
  if (record.uFlags & NIF_MESSAGE) {
    PostMessageA(window, record.uCallbackMessage, id, static_cast<LPARAM>(NIN_REFUSED));
  }
}

void NotifyIconMouse(HWND window, UINT id, UINT mouseMessage) {
  System& sys = System::Current();
  auto it = sys.NotifyIcons().find({window, id});
  if (it == sys.NotifyIcons().end() || !(it->second.uFlags & NIF_MESSAGE)) return;
  PostMessageA(window, it->second.uCallbackMessage, id, static_cast<LPARAM>(mouseMessage));
}

std::intptr_t ShellExecuteA(HWND, const std::string& operation, const std::string& file,
                            const std::string&, const std::string& directory, int showCommand) {
  System::Current().GetBackend().ShellOpen(operation, file, directory, showCommand);
  return 33;
}

}  // namespace platform
