/*
 * Fetches facts about the machine and the running system through one query interface and turns the
 * answers into texts and numbers. The constructor runs the gathering steps once, and the version
 * step sets the kind of system that later steps branch on. Memory figures take another path: a
 * read fetches a fresh record, scales it to the chosen unit and cuts the result to 32 bits. An
 * optional timer repeats that refresh and hands the unscaled byte counts to a handler. Where a
 * query gives no answer, the fields get a fallback word or stay empty.
 */
#include "sysinfo/SysInfo.h"

#include <cmath>
#include <limits>

#include "platform/core/runtime/Registry.h"
#include "platform/core/runtime/StrUtils.h"
#include "platform/core/vcl/Application.h"
#include "platform/core/winapi/System.h"

using platform::DWORD;

// ReadProcessorType picks from this list by fixed index, so the order here must match the cases
// there.
const std::array<const char*, 9> ProcessorNames = {"UnKnown",       "INTEL_386",  "INTEL_486",
                                                   "INTEL_PENTIUM", "INTEL_860",  "MIPS_R2000",
                                                   "MIPS_R3000",    "MIPS_R4000", "ALPHA_21064"};

namespace {

// The part of a text that a NUL-ended buffer would hold.
std::string UpToNul(const std::string& text) {
  // Without a NUL, find returns npos and substr gives back the whole text.
  return text.substr(0, text.find('\0'));
}

// A text asked for with a buffer of 128 characters: a failed call, or a text that does not
// fit with its NUL, leaves the buffer empty.
std::string FromBuffer128(const std::optional<std::string>& answer) {
  // The size is tested before the cut at a NUL: 127 characters pass and 128 do not, and a
  // 200-character answer gives an empty text even if a NUL stands at position 5.
  if (!answer || answer->size() >= 128) return {};
  return UpToNul(*answer);
}

// Truncation toward zero; figures beyond the 32-bit range stop at its ends.
std::int32_t TruncToInt32(long double value) {
  // NaN compares false with both limits below and would otherwise reach the cast.
  if (std::isnan(value)) return 0;
  // The limits are tested in long double because casting a value that does not fit the integer
  // type is undefined. So 3000000000 gives 2147483647, while 2.9 gives 2.
  if (value >= static_cast<long double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (value <= static_cast<long double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(value);
}

// Reads the 32 bits as a signed number and then widens it: 4294967295 becomes -1.
std::int64_t Signed32(DWORD value) {
  return static_cast<std::int32_t>(value);
}

}  // namespace

TSysInfo::TSysInfo(platform::TComponent* owner)
    : platform::TComponent(owner), queries_(platform::System::Current().GetBackend().Queries()) {
  fileInfo_ = std::make_unique<TFileInfo>();
  displayInfo_ = std::make_unique<TDisplayInfo>(queries_);
  // CollectDrives adds to this list, so it must exist before that call.
  driveList_ = std::make_unique<platform::TStringList>();
  // The kind of system decides the registry key and whether shell folders are asked for.
  GatherVersion();
  GatherRegistration();
  GatherComputerName();
  GatherDirectories();
  CollectDrives();
  memoryAutoRefreshInterval_ = 1000;
}

// The timer's handler captures this, so the timer must not outlive the object; it is released here
// with the other owned parts.
TSysInfo::~TSysInfo() {
  driveList_.reset();
  fileInfo_.reset();
  displayInfo_.reset();
  refreshTimer_.reset();
}

// Works from one version record, cleared first so that a failed query leaves no old numbers
// behind. In the default case windowsKind_ keeps its initial wkWin95, and the later steps then
// treat the system as outside the NT family.
void TSysInfo::GatherVersion() {
  versionRecord_ = {};
  if (std::optional<platform::OsVersionRecord> answer = queries_.VersionRecord()) {
    versionRecord_ = *answer;
  }
  platformText_ = "Windows";
  switch (versionRecord_.dwPlatformId) {
    case platform::VER_PLATFORM_WIN32_WINDOWS:
      // On this platform the upper 16 bits repeat the major and minor version, so 0x040A08AE gives
      // the build text "2222".
      buildText_ = platform::IntToStr(versionRecord_.dwBuildNumber & 0xFFFF);
      if (versionRecord_.dwMinorVersion == 0) {
        platformText_ += "95";
        windowsKind_ = wkWin95;
      } else {
        platformText_ += "98";
        windowsKind_ = wkWin98;
      }
      break;
    case platform::VER_PLATFORM_WIN32_NT:
      platformText_ += "NT";
      buildText_ = platform::IntToStr(Signed32(versionRecord_.dwBuildNumber));
      // Major version 4 alone becomes wkNT4. Versions such as 3 and 5 share wkNT, for which
      // GatherDirectories skips the shell folders.
      windowsKind_ = versionRecord_.dwMajorVersion == 4 ? wkNT4 : wkNT;
      break;
    default:
      platformText_ = "UnSuccessful";
      break;
  }
  // The service pack text follows the minor number without a space: 4, 0 and "Service Pack 6" give
  // "4.0Service Pack 6".
  versionText_ = platform::Format(
      "%d.%d%s", {Signed32(versionRecord_.dwMajorVersion), Signed32(versionRecord_.dwMinorVersion),
                  UpToNul(versionRecord_.szCSDVersion)});
}

void TSysInfo::GatherRegistration() {
  std::optional<std::string> user = queries_.UserName();
  // The name must fit a buffer of 128 characters with its NUL.
  logOnUserName_ = user && user->size() < 128 ? UpToNul(*user) : "UnKnownLogOnUserName";

  platform::TRegistry registry(queries_);
  registry.SetRootKey(platform::HKEY_LOCAL_MACHINE);
  const char* key = IsNtFamily() ? "\\SOFTWARE\\MICROSOFT\\WINDOWS NT\\CURRENTVERSION\\"
                                 : "\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\";
  if (!registry.OpenKey(key, false)) {
    registeredOwner_ = "UnSuccesuful";
    organization_ = "UnSuccesuful";
    productId_ = "UnKnownProductID";
    plusVersionText_ = "UnKnownProductID";
    return;
  }
  // The fallback stands in for a missing value; a value that exists is taken as read, even when it
  // is empty.
  auto valueOr = [&registry](const char* name, const char* fallback) {
    return registry.ValueExists(name) ? registry.ReadString(name) : std::string(fallback);
  };
  registeredOwner_ = valueOr("RegisteredOwner", "UnKnownUserName");
  organization_ = valueOr("RegisteredOrganization", "UnKnownCompany");
  productId_ = valueOr("Productid", "UnKnownProductID");
  plusVersionText_ = valueOr("Plus! VersionNumber", "");
  ntProductType_ = ntNone;
  // The comparison is case-sensitive: exactly "WinNT" means a workstation, and another text, such
  // as "LanmanNT", means a server. If the key cannot be opened, the type stays ntNone.
  if (IsNtFamily() && registry.OpenKey("\\SYSTEM\\CurrentControlSet\\Control\\ProductOptions")) {
    ntProductType_ = platform::CompareStr(registry.ReadString("ProductType"), "WinNT") == 0
                         ? ntWorkStation
                         : ntServer;
  }
}

void TSysInfo::GatherComputerName() {
  // Unlike the logon name, a missing or overlong computer name gets no fallback word and is left
  // empty.
  computerName_ = FromBuffer128(queries_.ComputerName());
}

// Shell folders take three steps: folder number to item list, item list to path, path to long
// names. A folder without an item list keeps its empty text and the loop goes on with the next.
void TSysInfo::GatherDirectories() {
  windowsDir_ = FromBuffer128(queries_.WindowsDirectory());
  systemDir_ = FromBuffer128(queries_.SystemDirectory());
  // NT other than 4 keeps no shell folders here.
  if (windowsKind_ == wkNT) return;
  if (!queries_.ShellAllocator()) return;
  platform::TApplication* application = platform::InstalledApplication();
  const platform::HWND window = application ? application->Handle() : 0;
  const std::pair<int, std::string*> folders[] = {
      {platform::CSIDL_DESKTOP, &desktopDir_},
      {platform::CSIDL_PERSONAL, &personalDir_},
      {platform::CSIDL_STARTMENU, &startMenuDir_},
      {platform::CSIDL_STARTUP, &startUpDir_},
  };
  for (const auto& [folder, text] : folders) {
    std::optional<platform::ItemIdList> list = queries_.SpecialFolderLocation(window, folder);
    if (!list) continue;
    *text = LongPathFromShort(UpToNul(queries_.PathFromIdList(*list)), queries_);
  }
}

// Splits one text of NUL-ended entries and appends them to the list. With an empty list, "A:\",
// NUL, "C:\", NUL adds two entries and returns 2. An entry counts once its NUL is reached, and an
// empty answer returns -1.
int TSysInfo::CollectDrives() {
  const std::string stored = queries_.LogicalDriveStrings();
  if (stored.empty()) return -1;
  std::string entry;
  for (char c : stored) {
    if (c != '\0') {
      entry += c;
    } else {
      driveList_->Add(entry);
      entry.clear();
    }
  }
  return driveList_->Count();
}

std::string TSysInfo::ReadVersionText(int Index) const {
  switch (Index) {
    case 0:
      return platformText_;
    case 1:
      return buildText_;
    case 2:
      return versionText_;
    case 3:
      return plusVersionText_;
    default:
      return {};
  }
}

void TSysInfo::WriteVersionText(int, const std::string&) {}

// Asks the system again at each call and needs an exact match: 586 gives "INTEL_PENTIUM", while
// 8664 matches no case and gives "UnKnown".
std::string TSysInfo::ReadProcessorType() {
  systemRecord_ = queries_.SystemInfo();
  switch (systemRecord_.dwProcessorType) {
    case 386:
      return ProcessorNames[1];
    case 486:
      return ProcessorNames[2];
    case 586:
      return ProcessorNames[3];
    case 860:
      return ProcessorNames[4];
    case 2000:
      return ProcessorNames[5];
    case 3000:
      return ProcessorNames[6];
    case 4000:
      return ProcessorNames[7];
    case 21064:
      return ProcessorNames[8];
    default:
      return ProcessorNames[0];
  }
}

// Dividing in long double keeps the fraction, so 1536 bytes are 1.5 in mkKB. The cut to a whole
// number comes later, in ReadMemoryFigure.
long double TSysInfo::ScaleMemory(std::uint64_t Count) const {
  const long double count = static_cast<long double>(Count);
  switch (memoryStatusKind_) {
    case mkB:
      return count;
    case mkKB:
      return count / 1024.0L;
    case mkMB:
      return count / 1048576.0L;
  }
  return 0;
}

// One snapshot feeds two sets of values: the record stays in bytes for the refresh event, and the
// four scaled members follow the current unit. The load is a percentage and is not scaled.
void TSysInfo::RefreshMemoryStatus() {
  memoryRecord_ = queries_.MemoryStatus();
  totalPhys_ = ScaleMemory(memoryRecord_.dwTotalPhys);
  availPhys_ = ScaleMemory(memoryRecord_.dwAvailPhys);
  totalPageFile_ = ScaleMemory(memoryRecord_.dwTotalPageFile);
  availPageFile_ = ScaleMemory(memoryRecord_.dwAvailPageFile);
  memoryLoad_ = TruncToInt32(static_cast<long double>(memoryRecord_.dwMemoryLoad));
  // The NT family's own load figure is not used; it is worked out from the physical memory.
  // With no total to divide by, the system's figure stands.
  if (IsNtFamily() && memoryRecord_.dwTotalPhys != 0) {
    // With 900 bytes in total and 300 free, 600 are used, the share is 0.666 and the load is 66,
    // truncated and not rounded.
    const long double total = static_cast<long double>(memoryRecord_.dwTotalPhys);
    const long double used = total - static_cast<long double>(memoryRecord_.dwAvailPhys);
    const long double share = used / total;
    const long double percent = share * 100.0L;
    memoryLoad_ = TruncToInt32(percent);
    memoryRecord_.dwMemoryLoad = static_cast<DWORD>(memoryLoad_);
  }
}

// Refreshes before it picks a figure, so two reads in a row come from different snapshots and need
// not add up. With 3 GiB of memory, MemoryTotal stops at 2147483647 in mkB and gives 3072 in mkMB.
std::int32_t TSysInfo::ReadMemoryFigure(int Index) {
  RefreshMemoryStatus();
  switch (Index) {
    case 0:
      return memoryLoad_;
    case 1:
      return TruncToInt32(totalPhys_);
    case 2:
      return TruncToInt32(availPhys_);
    case 3:
      return TruncToInt32(totalPageFile_);
    case 4:
      return TruncToInt32(availPageFile_);
    default:
      return 0;
  }
}

void TSysInfo::WriteMemoryFigure(int, std::int32_t) {}

TMemoryStatusKind TSysInfo::ReadMemoryStatusKind() const {
  return memoryStatusKind_;
}

// A value outside the three units is not stored. A changed unit refreshes at once, so the scaled
// members do not stay in the old unit.
void TSysInfo::WriteMemoryStatusKind(TMemoryStatusKind Value) {
  const TMemoryStatusKind before = memoryStatusKind_;
  if (Value == mkB || Value == mkKB || Value == mkMB) memoryStatusKind_ = Value;
  if (Value != before) RefreshMemoryStatus();
}

// The timer is made at the first switch-on, merely disabled at switch-off and then reused.
// Switching on applies the stored interval, which covers one set before a timer existed.
void TSysInfo::WriteMemoryAutoRefresh(bool Value) {
  if (Value == memoryAutoRefresh_) return;
  memoryAutoRefresh_ = Value;
  if (Value) {
    if (!refreshTimer_) refreshTimer_ = platform::MakeOwnerless<platform::TTimer>();
    refreshTimer_->SetInterval(static_cast<unsigned>(memoryAutoRefreshInterval_));
    refreshTimer_->SetOnTimer([this](platform::TObject* Sender) { MemoryTimerTick(Sender); });
    // Enabled last, when the interval and the handler are in place.
    refreshTimer_->SetEnabled(true);
  } else if (refreshTimer_) {
    refreshTimer_->SetEnabled(false);
  }
}

void TSysInfo::WriteMemoryAutoRefreshInterval(int Value) {
  memoryAutoRefreshInterval_ = Value;
  if (refreshTimer_) refreshTimer_->SetInterval(static_cast<unsigned>(Value));
}

// The figures are refreshed even when no handler is set. The event takes its byte counts from the
// record, so the chosen unit does not affect them.
void TSysInfo::MemoryTimerTick(platform::TObject*) {
  RefreshMemoryStatus();
  if (!onMemoryRefresh_) return;
  memStatus_.MemoryLoad = static_cast<long double>(memoryLoad_);
  memStatus_.TotalPhys = static_cast<long double>(memoryRecord_.dwTotalPhys);
  memStatus_.AvailPhys = static_cast<long double>(memoryRecord_.dwAvailPhys);
  memStatus_.TotalPageFile = static_cast<long double>(memoryRecord_.dwTotalPageFile);
  memStatus_.AvailPageFile = static_cast<long double>(memoryRecord_.dwAvailPageFile);
  // Called through a copy, so a handler that replaces or clears OnMemoryRefresh does not destroy
  // the function that is still running.
  TMemoryRefreshEvent handler = onMemoryRefresh_;
  handler(this, memStatus_);
}
