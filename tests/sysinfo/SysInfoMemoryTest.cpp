/*
 * Checks the memory figures of TSysInfo and its timed refresh. Reading a figure queries the
 * simulated system again, then scales the byte count to the chosen unit and limits it to the range
 * of a signed 32-bit integer. With auto refresh on, a timer repeats the query and hands the
 * OnMemoryRefresh handler a record of unscaled, unlimited byte counts. Simulated time moves when
 * AdvanceTime is called, so tick counts are exact.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/core/vcl/Timer.h"
#include "platform/sim/SimSystem.h"
#include "sysinfo/SysInfo.h"

namespace {

using platform::sim::SimOs;
using platform::sim::SimSystem;
using platform::sim::SimSystemQueries;

class SysInfoMemory : public ::testing::Test {
 protected:
  SimSystemQueries& q() { return sys.sim().SimQueries(); }
  // The system is chosen before construction, because the component classifies it while being
  // built.
  platform::Owned<TSysInfo> Make(SimOs os) {
    q().Use(os);
    return platform::MakeOwnerless<TSysInfo>();
  }
  SimSystem sys;
};

TEST_F(SysInfoMemory, NtFamilyWorksOutTheLoadOthersKeepTheSystemsFigure) {
  // In order: load, total and free physical memory, total and free page file. The NT load is (1000
  // - 333) * 100 / 1000 = 66.7, cut to 66; the reported 35 is ignored there.
  q().memory = {35, 1000, 333, 4000, 2000};
  EXPECT_EQ(Make(SimOs::WindowsNT4)->MemoryLoad(), 66);
  EXPECT_EQ(Make(SimOs::Windows2000)->MemoryLoad(), 66);
  EXPECT_EQ(Make(SimOs::Windows95)->MemoryLoad(), 35);
  EXPECT_EQ(Make(SimOs::Windows98)->MemoryLoad(), 35);

  // Nothing to divide by: the system's figure stands.
  q().memory = {12, 0, 0, 0, 0};
  EXPECT_EQ(Make(SimOs::WindowsNT4)->MemoryLoad(), 12);
}

TEST_F(SysInfoMemory, FiguresAreScaledTruncatedAndAskedAtEveryRead) {
  auto info = Make(SimOs::Windows98);
  // The counts lie just below unit boundaries to expose rounding: 1048575 / 1024 is 1023.999 and
  // must read 1023, and 33554431 bytes must read 31 MB and not 32.
  q().memory = {50, 1048575, 33554431, 2048, 1023};
  const int before = q().memoryStatusCalls;
  EXPECT_EQ(info->MemoryTotal(), 1048575);
  EXPECT_EQ(q().memoryStatusCalls, before + 1);

  info->SetMemoryStatusKind(mkKB);
  EXPECT_EQ(q().memoryStatusCalls, before + 2);  // a new unit refreshes at once
  EXPECT_EQ(info->MemoryTotal(), 1023);
  EXPECT_EQ(info->MemoryFree(), 32767);
  EXPECT_EQ(info->PageTotal(), 2);
  EXPECT_EQ(info->PageFree(), 0);

  info->SetMemoryStatusKind(mkMB);
  EXPECT_EQ(info->MemoryFree(), 31);
  EXPECT_EQ(info->MemoryLoad(), 50);

  const int calls = q().memoryStatusCalls;
  // Setting the unit already in use does not query the system.
  info->SetMemoryStatusKind(mkMB);
  EXPECT_EQ(q().memoryStatusCalls, calls);
  // A value that matches no unit is ignored and the previous unit stays.
  info->SetMemoryStatusKind(static_cast<TMemoryStatusKind>(3));
  EXPECT_EQ(info->MemoryStatusKind(), mkMB);
}

TEST_F(SysInfoMemory, CountsOf2To31OrMoreSaturateTheFiguresOnly) {
  auto info = Make(SimOs::WindowsNT4);
  const std::uint64_t fiveGiB = 5ull << 30;
  // Covers both sides of the limit: 2^31 is one too many and is cut to 2147483647, while
  // 2147483647 itself passes unchanged.
  q().memory = {0, fiveGiB, 1ull << 31, fiveGiB + 1, 2147483647};
  EXPECT_EQ(info->MemoryTotal(), 2147483647);
  EXPECT_EQ(info->MemoryFree(), 2147483647);
  EXPECT_EQ(info->PageTotal(), 2147483647);
  EXPECT_EQ(info->PageFree(), 2147483647);
  // Worked out from the full counts: (5 - 2) / 5 is 60 percent. The limited figures are equal and
  // would give 0.
  EXPECT_EQ(info->MemoryLoad(), 60);
  info->SetMemoryStatusKind(mkMB);
  // Scaling comes before limiting. 5 GiB is 5120 MB, which fits; limiting first would give 2047.
  EXPECT_EQ(info->MemoryTotal(), 5120);

  std::vector<TMemStatus> events;
  info->SetOnMemoryRefresh([&](platform::TObject*, TMemStatus s) { events.push_back(s); });
  info->SetMemoryAutoRefresh(true);
  sys.sim().AdvanceTime(1000);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].TotalPhys, static_cast<long double>(fiveGiB));
  EXPECT_EQ(events[0].AvailPhys, 2147483648.0L);
  EXPECT_EQ(events[0].MemoryLoad, 60.0L);
}

TEST_F(SysInfoMemory, AutoRefreshSwitchesOneTimerAndTicksWithTheCurrentInterval) {
  auto info = Make(SimOs::Windows98);
  int ticks = 0;
  info->SetOnMemoryRefresh([&](platform::TObject*, TMemStatus) { ++ticks; });

  info->SetMemoryAutoRefreshInterval(300);
  // Neither a new interval nor switching off creates a timer; the first switch to on does.
  EXPECT_EQ(info->RefreshTimer(), nullptr);
  info->SetMemoryAutoRefresh(false);
  EXPECT_EQ(info->RefreshTimer(), nullptr);

  info->SetMemoryAutoRefresh(true);
  const platform::TTimer* timer = info->RefreshTimer();
  ASSERT_NE(timer, nullptr);
  // The timer has no owner component, so TSysInfo itself must end its life, as the last step of
  // this test checks.
  EXPECT_EQ(timer->Owner(), nullptr);
  EXPECT_EQ(timer->Interval(), 300u);
  sys.sim().AdvanceTime(900);
  EXPECT_EQ(ticks, 3);

  info->SetMemoryAutoRefresh(true);  // already on: nothing changes
  EXPECT_EQ(info->RefreshTimer(), timer);
  sys.sim().AdvanceTime(300);
  EXPECT_EQ(ticks, 4);

  info->SetMemoryAutoRefresh(false);
  // Switching off keeps the same timer and disables it, so it can be switched on again later.
  EXPECT_EQ(info->RefreshTimer(), timer);
  EXPECT_FALSE(timer->Enabled());
  sys.sim().AdvanceTime(3000);
  EXPECT_EQ(ticks, 4);

  info->SetMemoryAutoRefreshInterval(500);
  EXPECT_EQ(timer->Interval(), 500u);
  info->SetMemoryAutoRefresh(true);
  EXPECT_EQ(info->RefreshTimer(), timer);
  sys.sim().AdvanceTime(1000);
  EXPECT_EQ(ticks, 6);

  // An interval of 0 stops the ticks although auto refresh is still on; a positive interval starts
  // them again.
  info->SetMemoryAutoRefreshInterval(0);
  sys.sim().AdvanceTime(5000);
  EXPECT_EQ(ticks, 6);
  EXPECT_EQ(info->MemoryAutoRefreshInterval(), 0);

  // A ticking timer goes with the component.
  info->SetMemoryAutoRefreshInterval(100);
  // The pointer in timer is dangling from here on and must not be used.
  info.reset();
  sys.sim().AdvanceTime(1000);
  EXPECT_EQ(ticks, 6);
}

TEST_F(SysInfoMemory, TickCarriesByteCountsWhateverTheUnit) {
  auto info = Make(SimOs::WindowsNT4);
  info->SetMemoryStatusKind(mkMB);
  // The reported load of 99 differs from the computed 66, which shows that the event record
  // carries the computed one.
  q().memory = {99, 1000, 333, 4096ull << 20, 1ull << 20};
  info->SetMemoryAutoRefresh(true);

  // No handler: the state is refreshed, nothing else.
  int calls = q().memoryStatusCalls;
  sys.sim().AdvanceTime(1000);
  EXPECT_EQ(q().memoryStatusCalls, calls + 1);

  std::vector<platform::TObject*> senders;
  std::vector<TMemStatus> events;
  info->SetOnMemoryRefresh([&](platform::TObject* sender, TMemStatus s) {
    senders.push_back(sender);
    events.push_back(s);
    s.TotalPhys = 0;  // the handler's copy only
  });
  calls = q().memoryStatusCalls;
  sys.sim().AdvanceTime(1000);
  EXPECT_EQ(q().memoryStatusCalls, calls + 1);  // one query fills the whole record
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(senders[0], info.get());
  EXPECT_EQ(events[0].MemoryLoad, 66.0L);
  EXPECT_EQ(events[0].TotalPhys, 1000.0L);
  EXPECT_EQ(events[0].AvailPhys, 333.0L);
  EXPECT_EQ(events[0].TotalPageFile, static_cast<long double>(4096ull << 20));
  EXPECT_EQ(events[0].AvailPageFile, 1048576.0L);
  EXPECT_EQ(info->PageTotal(), 4096);
}

}  // namespace
