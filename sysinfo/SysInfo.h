/*
 * Declares a component that reports facts about the machine and the system, with the small types
 * its properties use. The public properties are thin forwards: text getters return fields filled
 * during construction, while version texts, memory figures and memory settings go through
 * protected virtual methods that a derived class can override. An index passed by the accessor
 * tells the shared version and memory methods which property is meant. Memory getters are not
 * const, because reading one takes a new snapshot and updates the stored figures. The setters for
 * gathered facts accept a value and drop it, which lets a stored description assign those
 * properties too.
 */
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/core/SystemQueries.h"
#include "platform/core/vcl/Component.h"
#include "platform/core/vcl/StringList.h"
#include "platform/core/vcl/Timer.h"
#include "sysinfo/DisplayInfo.h"
#include "sysinfo/FileInfo.h"
#include "sysinfo/LongPath.h"

// Unit of the memory figures: bytes, 1024 bytes, 1048576 bytes.
enum TMemoryStatusKind : std::uint8_t { mkB, mkKB, mkMB };
// ntNone also covers an NT system whose product key could not be opened; ntServer stands for a
// product type other than "WinNT".
enum TNtProductType : std::uint8_t { ntNone, ntWorkStation, ntServer };
// wkNT: NT other than 4 (3.x, 5 and later).
enum TWindowsKind : std::uint8_t { wkWin95, wkNT, wkNT4, wkWin98 };

// What OnMemoryRefresh carries: the load in percent, then byte counts, never scaled.
struct TMemStatus {
  long double MemoryLoad = 0;
  long double TotalPhys = 0;
  long double AvailPhys = 0;
  long double TotalPageFile = 0;
  long double AvailPageFile = 0;
};

using TMemoryRefreshEvent = std::function<void(platform::TObject* Sender, TMemStatus MemStatus)>;

extern const std::array<const char*, 9> ProcessorNames;

// Facts about the machine and the running system, gathered while the component is made;
// the processor type and the memory figures are asked afresh at every read. Every property
// other than the three memory settings and OnMemoryRefresh ignores what is written to it.
class TSysInfo : public platform::TComponent {
 public:
  // Needs a current platform::System. Drives, directories and names are read here once, so later
  // changes to them show up only in a newly made component.
  explicit TSysInfo(platform::TComponent* owner);
  ~TSysInfo() override;

  // The registered owner of the installation. The component's owner in the component tree
  // stays available as TComponent::Owner().
  const std::string& Owner() const { return registeredOwner_; }
  // The text is dropped, here and in the other setters built on DiscardText, so the gathered fact
  // stays as it was.
  void SetOwner(const std::string& Value) { DiscardText(Value); }
  const std::string& ComputerName() const { return computerName_; }
  void SetComputerName(const std::string& Value) { DiscardText(Value); }
  const std::string& Organization() const { return organization_; }
  void SetOrganization(const std::string& Value) { DiscardText(Value); }
  const std::string& ProductID() const { return productId_; }
  void SetProductID(const std::string& Value) { DiscardText(Value); }
  const std::string& LogOnUserName() const { return logOnUserName_; }
  void SetLogOnUserName(const std::string& Value) { DiscardText(Value); }
  const std::string& WindowsDir() const { return windowsDir_; }
  void SetWindowsDir(const std::string& Value) { DiscardText(Value); }
  const std::string& WindowsSystemDir() const { return systemDir_; }
  void SetWindowsSystemDir(const std::string& Value) { DiscardText(Value); }
  const std::string& DeskTopDir() const { return desktopDir_; }
  void SetDeskTopDir(const std::string& Value) { DiscardText(Value); }
  const std::string& PersonalDir() const { return personalDir_; }
  void SetPersonalDir(const std::string& Value) { DiscardText(Value); }
  const std::string& StartMenuDir() const { return startMenuDir_; }
  void SetStartMenuDir(const std::string& Value) { DiscardText(Value); }
  const std::string& StartUpDir() const { return startUpDir_; }
  void SetStartUpDir(const std::string& Value) { DiscardText(Value); }
  TNtProductType NtProductType() const { return ReadNtProductType(); }
  void SetNtProductType(TNtProductType Value) { WriteNtProductType(Value); }
  bool MemoryAutoRefresh() const { return memoryAutoRefresh_; }
  void SetMemoryAutoRefresh(bool Value) { WriteMemoryAutoRefresh(Value); }
  int MemoryAutoRefreshInterval() const { return memoryAutoRefreshInterval_; }
  void SetMemoryAutoRefreshInterval(int Value) { WriteMemoryAutoRefreshInterval(Value); }
  // The number selects the case in ReadVersionText, so it must change in both places together. The
  // text comes back by value, since the virtual reader builds its result.
  std::string PlatForm() const { return ReadVersionText(0); }
  void SetPlatForm(const std::string& Value) { WriteVersionText(0, Value); }
  std::string BuildNo() const { return ReadVersionText(1); }
  void SetBuildNo(const std::string& Value) { WriteVersionText(1, Value); }
  std::string Version() const { return ReadVersionText(2); }
  void SetVersion(const std::string& Value) { WriteVersionText(2, Value); }
  std::string PlusVersion() const { return ReadVersionText(3); }
  void SetPlusVersion(const std::string& Value) { WriteVersionText(3, Value); }
  std::string ProcessorType() { return ReadProcessorType(); }
  void SetProcessorType(const std::string& Value) { DiscardText(Value); }
  // The unit applies to MemoryTotal, MemoryFree, PageTotal and PageFree. MemoryLoad stays a
  // percentage.
  TMemoryStatusKind MemoryStatusKind() const { return ReadMemoryStatusKind(); }
  void SetMemoryStatusKind(TMemoryStatusKind Value) { WriteMemoryStatusKind(Value); }
  // The numbers 0 to 4 must match the cases in ReadMemoryFigure.
  std::int32_t MemoryLoad() { return ReadMemoryFigure(0); }
  std::int32_t MemoryTotal() { return ReadMemoryFigure(1); }
  std::int32_t MemoryFree() { return ReadMemoryFigure(2); }
  std::int32_t PageTotal() { return ReadMemoryFigure(3); }
  std::int32_t PageFree() { return ReadMemoryFigure(4); }
  void SetMemoryLoad(std::int32_t Value) { WriteMemoryFigure(0, Value); }
  void SetMemoryTotal(std::int32_t Value) { WriteMemoryFigure(1, Value); }
  void SetMemoryFree(std::int32_t Value) { WriteMemoryFigure(2, Value); }
  void SetPageTotal(std::int32_t Value) { WriteMemoryFigure(3, Value); }
  void SetPageFree(std::int32_t Value) { WriteMemoryFigure(4, Value); }
  const TMemoryRefreshEvent& OnMemoryRefresh() const { return onMemoryRefresh_; }
  // An empty function switches the event off; a running timer then still refreshes the figures but
  // calls nothing.
  void SetOnMemoryRefresh(TMemoryRefreshEvent Value) { onMemoryRefresh_ = std::move(Value); }

  int Tag() const { return tag_; }
  void SetTag(int Value) { tag_ = Value; }

  // Read by nothing in the program; open for inspection.
  TWindowsKind WindowsKind() const { return windowsKind_; }
  // Decides which registry key holds the registration and whether the memory load is worked out
  // here. It gives false until GatherVersion has run, because windowsKind_ starts as wkWin95.
  bool IsNtFamily() const { return windowsKind_ == wkNT || windowsKind_ == wkNT4; }
  // The constructor makes the list, the file facts and the display facts, and they last until the
  // destructor, so these getters need no null test. A reference taken from them must not be kept
  // longer than the component.
  const platform::TStringList& DriveList() const { return *driveList_; }
  const TFileInfo& FileInfo() const { return *fileInfo_; }
  const TDisplayInfo& DisplayInfo() const { return *displayInfo_; }
  // Absent until auto refresh is first switched on.
  const platform::TTimer* RefreshTimer() const { return refreshTimer_.get(); }

 protected:
  virtual std::string ReadVersionText(int Index) const;
  virtual void WriteVersionText(int Index, const std::string& Value);
  virtual std::int32_t ReadMemoryFigure(int Index);
  virtual void WriteMemoryFigure(int Index, std::int32_t Value);
  virtual void RefreshMemoryStatus();
  virtual TMemoryStatusKind ReadMemoryStatusKind() const;
  virtual void WriteMemoryStatusKind(TMemoryStatusKind Value);
  virtual void WriteMemoryAutoRefresh(bool Value);
  virtual void WriteMemoryAutoRefreshInterval(int Value);
  virtual void MemoryTimerTick(platform::TObject* Sender);
  // Returns the number of listed drives, or -1 when the system names none. The constructor calls
  // it, and at that point the call reaches this class's version even if a derived class overrides
  // it.
  virtual int CollectDrives();

  void GatherVersion();
  void GatherRegistration();
  void GatherComputerName();
  void GatherDirectories();
  long double ScaleMemory(std::uint64_t Count) const;
  std::string ReadProcessorType();
  TNtProductType ReadNtProductType() const { return ntProductType_; }
  void WriteNtProductType(TNtProductType) {}
  void DiscardText(const std::string&) {}

 private:
  // Borrowed, not owned: processor and memory reads use it after construction, so its backend must
  // outlive this object.
  platform::SystemQueries& queries_;
  int tag_ = 0;
  TNtProductType ntProductType_ = ntNone;
  TWindowsKind windowsKind_ = wkWin95;
  std::unique_ptr<TFileInfo> fileInfo_;
  std::unique_ptr<TDisplayInfo> displayInfo_;
  platform::OsVersionRecord versionRecord_;
  std::string versionText_, platformText_, buildText_, plusVersionText_;
  std::string registeredOwner_, computerName_, logOnUserName_, organization_, productId_;
  // The last snapshot, in bytes. On the NT family its load is overwritten with the percentage
  // worked out from physical memory.
  platform::MemoryStatusRecord memoryRecord_;
  platform::SystemInfoRecord systemRecord_;
  std::int32_t memoryLoad_ = 0;
  // The last snapshot in the unit of memoryStatusKind_, with fractions kept; the 32-bit cut is
  // made on reading.
  long double totalPhys_ = 0, availPhys_ = 0, totalPageFile_ = 0, availPageFile_ = 0;
  // Refilled at each tick that has a handler. The handler gets a copy, so its changes do not come
  // back here.
  TMemStatus memStatus_;
  TMemoryStatusKind memoryStatusKind_ = mkB;
  // Once made, it is kept for the life of the component, disabled while auto refresh is off.
  platform::Owned<platform::TTimer> refreshTimer_;
  bool memoryAutoRefresh_ = false;
  // The constructor sets this to 1000. A value written while no timer exists waits here for the
  // first switch-on.
  std::int32_t memoryAutoRefreshInterval_ = 0;
  std::string windowsDir_, systemDir_, desktopDir_, personalDir_, startMenuDir_, startUpDir_;
  TMemoryRefreshEvent onMemoryRefresh_;
  std::unique_ptr<platform::TStringList> driveList_;
};
