/*
 * Answers system queries from in-memory tables that a test can edit, and logs or counts some of
 * the requests. Registry access goes through handles: OpenRegistryKey() resolves a path against
 * its parent, checks it with KeyExists() and stores it under a new handle, and
 * QueryRegistryValue() turns that handle back into a path. Values are looked up at query time, so
 * registry edits show through handles that are already open.
 */
#include "platform/sim/SimSystemQueries.h"

#include <algorithm>
#include <cctype>

namespace platform::sim {

namespace {

char Lower(char c) {
  // std::tolower is undefined for negative values other than EOF, which a plain char above 127 can
  // be.
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Strips backslashes at both ends and keeps inner ones; a path of nothing but backslashes becomes
// empty, which KeyExists() takes as the root.
std::string Trimmed(const std::string& path) {
  std::size_t first = path.find_first_not_of('\\');
  if (first == std::string::npos) return {};
  std::size_t last = path.find_last_not_of('\\');
  return path.substr(first, last - first + 1);
}

bool NoCaseEqual(const std::string& a, const std::string& b) {
  // The sizes are compared first because this form of std::equal reads as many characters of b as
  // a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Lower(x) == Lower(y); });
}

}  // namespace

bool NoCaseLess::operator()(const std::string& a, const std::string& b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return Lower(x) < Lower(y); });
}

SimSystemQueries::SimSystemQueries() {
  Use(SimOs::Windows98);
  specialFolders = {{CSIDL_DESKTOP, "/WINDOWS/DESKTOP"},
                    {CSIDL_PERSONAL, "/MYDOCU~1"},
                    {CSIDL_STARTMENU, "/WINDOWS/STARTM~1"},
                    {CSIDL_STARTUP, "/WINDOWS/STARTM~1/PROGRAMS/STARTUP"}};
  // Lookups match these keys exactly, case included. Every parent of a listed path has its own
  // entry, so a path can be resolved one component at a time.
  files = {{"/WINDOWS", "WINDOWS"},
           {"/WINDOWS/DESKTOP", "Desktop"},
           {"/MYDOCU~1", "My Documents"},
           {"/WINDOWS/STARTM~1", "Start Menu"},
           {"/WINDOWS/STARTM~1/PROGRAMS", "Programs"},
           {"/WINDOWS/STARTM~1/PROGRAMS/STARTUP", "StartUp"}};
  SetDrives({"/", "/media/cdrom/"});
}

OsVersionRecord SimSystemQueries::VersionOf(SimOs os) {
  switch (os) {
    case SimOs::Windows95:
      // The 95/98 platform keeps major and minor version in the build number's high word.
      return {4, 0, 0x040003B6, VER_PLATFORM_WIN32_WINDOWS, " B"};
    case SimOs::Windows98:
      // High word 0x040A gives major 4, minor 10; low word 0x08AE is build 2222.
      return {4, 10, 0x040A08AE, VER_PLATFORM_WIN32_WINDOWS, " A "};
    case SimOs::WindowsNT351:
      return {3, 51, 1057, VER_PLATFORM_WIN32_NT, "Service Pack 5"};
    case SimOs::WindowsNT4:
      return {4, 0, 1381, VER_PLATFORM_WIN32_NT, "Service Pack 6"};
    case SimOs::Windows2000:
      return {5, 0, 2195, VER_PLATFORM_WIN32_NT, ""};
  }
  return {};
}

void SimSystemQueries::Use(SimOs os) {
  version = VersionOf(os);
  // Drops every earlier registry edit, so call Use() before adding values. Folders, files, drives
  // and open handles stay as they were.
  registry.clear();
  const bool nt = version->dwPlatformId == VER_PLATFORM_WIN32_NT;
  const std::string key = nt ? kWindowsNtKey : kWindowsKey;
  SetRegistryText(key, "RegisteredOwner", "Taro Yamada");
  SetRegistryText(key, "RegisteredOrganization", "Quill Works");
  SetRegistryText(key, "ProductId", "12345-OEM-0012345-67890");
  if (nt) {
    SetRegistryText(kProductOptionsKey, "ProductType", "WinNT");
  } else {
    SetRegistryText(key, "Plus! VersionNumber", "IE 5 6.0.2600.0000");
  }
}

// The roots "/" and "/media/cdrom/" give 16 characters, 2 and 14 with their NULs; no extra NUL
// closes the list.
void SimSystemQueries::SetDrives(const std::vector<std::string>& roots) {
  drives.clear();
  for (const std::string& root : roots) {
    drives += root;
    drives += '\0';
  }
}

void SimSystemQueries::SetRegistryText(const std::string& key, const std::string& name,
                                       std::string text) {
  registry[Trimmed(key)][name] = RegistryValue{true, std::move(text)};
}

void SimSystemQueries::SetRegistryNonText(const std::string& key, const std::string& name) {
  registry[Trimmed(key)][name] = RegistryValue{false, {}};
}

void SimSystemQueries::RemoveRegistryValue(const std::string& key, const std::string& name) {
  auto it = registry.find(Trimmed(key));
  // Removing the last value leaves an empty key behind, which still opens.
  if (it != registry.end()) it->second.erase(name);
}

void SimSystemQueries::RemoveRegistryKey(const std::string& key) {
  const std::string path = Trimmed(key);
  std::erase_if(registry, [&](const auto& entry) {
    const std::string& k = entry.first;
    // The backslash test keeps removal of "SOFTWARE\Micro" from taking "SOFTWARE\Microsoft" along.
    return NoCaseEqual(k, path) || (k.size() > path.size() && k[path.size()] == '\\' &&
                                    NoCaseEqual(k.substr(0, path.size()), path));
  });
}

// Expects a trimmed path. It scans instead of using find() because parents are implied: "SOFTWARE"
// exists as soon as "SOFTWARE\Microsoft" is stored.
bool SimSystemQueries::KeyExists(const std::string& path) const {
  if (path.empty()) return true;
  for (const auto& [key, values] : registry) {
    if (NoCaseEqual(key, path)) return true;
    if (key.size() > path.size() && key[path.size()] == '\\' &&
        NoCaseEqual(key.substr(0, path.size()), path)) {
      return true;
    }
  }
  return false;
}

bool SimSystemQueries::ShellAllocator() {
  ++allocatorRequests;
  return shellAllocator;
}

std::optional<ItemIdList> SimSystemQueries::SpecialFolderLocation(HWND, int folder) {
  // Logged before the lookup, so failed requests show up too.
  folderRequests.push_back(folder);
  auto it = specialFolders.find(folder);
  if (it == specialFolders.end()) return std::nullopt;
  // The list's id is the path itself, which PathFromIdList() hands back unchanged.
  return ItemIdList{it->second};
}

std::optional<std::string> SimSystemQueries::FindEntryName(const std::string& path) {
  lookups.push_back(path);
  auto it = files.find(path);
  if (it == files.end()) return std::nullopt;
  return it->second;
}

SystemInfoRecord SimSystemQueries::SystemInfo() {
  ++systemInfoCalls;
  return systemInfo;
}

MemoryStatusRecord SimSystemQueries::MemoryStatus() {
  ++memoryStatusCalls;
  return memory;
}

std::optional<DisplayModeRecord> SimSystemQueries::DisplayMode(DWORD mode) {
  // A caller can count up from 0 until this fails; the three default modes answer 0 to 2.
  if (mode >= displayModes.size()) return std::nullopt;
  return displayModes[mode];
}

HKEY SimSystemQueries::OpenRegistryKey(HKEY parent, const std::string& path) {
  std::string full;
  if (parent == HKEY_LOCAL_MACHINE) {
    full = Trimmed(path);
  } else if (auto it = openKeys_.find(parent); it != openKeys_.end()) {
    const std::string below = Trimmed(path);
    // An empty side adds no separator: below the root the result is the subpath alone, and an
    // empty subpath reopens the parent.
    full = it->second.empty() ? below : below.empty() ? it->second : it->second + "\\" + below;
  } else {
    registryOpens.push_back(path);
    return 0;  // other roots hold nothing here
  }
  registryOpens.push_back(full);
  if (!KeyExists(full)) return 0;
  // Each successful open gets a new handle, even for the same path, and needs its own
  // CloseRegistryKey() before OpenRegistryKeyCount() falls back.
  HKEY key = nextKey_++;
  openKeys_[key] = full;
  return key;
}

void SimSystemQueries::CloseRegistryKey(HKEY key) {
  openKeys_.erase(key);
}

std::optional<RegistryValue> SimSystemQueries::QueryRegistryValue(HKEY key,
                                                                  const std::string& name) {
  auto open = openKeys_.find(key);
  if (open == openKeys_.end()) return std::nullopt;
  auto values = registry.find(open->second);
  // A key that exists only through a deeper one opens but has no entry here, so its values are
  // reported as missing.
  if (values == registry.end()) return std::nullopt;
  auto value = values->second.find(name);
  if (value == values->second.end()) return std::nullopt;
  return value->second;
}

}  // namespace platform::sim
