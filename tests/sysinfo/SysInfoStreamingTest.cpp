/*
 * Checks that a TSysInfo stored in a form description loads correctly. RegisterSysInfoClass makes
 * the class known to the loader, a test puts a description into TFmHost, and creating the form
 * builds the component and applies the stored properties. Informational properties must be
 * accepted but have no effect, while settings and the event handler must be taken over. An
 * exception during gathering must reach the code that creates the form.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/runtime/Registry.h"
#include "platform/core/vcl/Application.h"
#include "platform/core/vcl/Descriptions.h"
#include "platform/core/vcl/Forms.h"
#include "platform/sim/SimSystem.h"
#include "sysinfo/SysInfoClass.h"

namespace {

using platform::ComponentDesc;
using platform::Handler;
using platform::Ident;
using platform::sim::SimSystem;

// Every informational property as a designer on another machine would have stored it.
std::vector<std::pair<std::string, platform::PropValue>> DesignerValues() {
  // The values differ from those of the simulated system, so one that was wrongly kept would be
  // noticed. Numbers are stored as 64-bit integers and enumeration values as identifiers.
  return {{"Owner", std::string("designer")},
          {"ComputerName", std::string("DESIGNPC")},
          {"Organization", std::string("Design Co")},
          {"ProductID", std::string("00000")},
          {"LogOnUserName", std::string("dev")},
          {"WindowsDir", std::string("C:\\WINNT")},
          {"WindowsSystemDir", std::string("C:\\WINNT\\System32")},
          {"DeskTopDir", std::string("C:\\WINNT\\Profiles\\dev\\Desktop")},
          {"PersonalDir", std::string("C:\\Personal")},
          {"StartMenuDir", std::string("C:\\Start")},
          {"StartUpDir", std::string("C:\\Start\\StartUp")},
          {"NtProductType", Ident{"ntWorkStation"}},
          {"PlatForm", std::string("WindowsNT")},
          {"BuildNo", std::string("1381")},
          {"Version", std::string("4.0Service Pack 3")},
          {"PlusVersion", std::string("")},
          {"ProcessorType", std::string("INTEL_PENTIUM")},
          {"MemoryLoad", std::int64_t{12}},
          {"MemoryTotal", std::int64_t{67108864}},
          {"MemoryFree", std::int64_t{1}},
          {"PageTotal", std::int64_t{2}},
          {"PageFree", std::int64_t{3}}};
}

class TFmHost : public platform::TForm {
 public:
  explicit TFmHost(platform::TComponent* owner) : TForm(owner) {
    // Ties the stored component name to the member, which the loader then fills. This happens in
    // the constructor because the description is read afterwards, in Create.
    RegisterField("SysInfo1", SysInfo1);
    // Makes the handler findable by the name that the description stores for OnMemoryRefresh.
    RegisterMemoryRefreshMethod(*this, "SysInfo1MemoryRefresh",
                                [this](platform::TObject*, TMemStatus s) { events.push_back(s); });
  }
  const ComponentDesc* Description() const override { return &description; }

  // Shared by all instances and kept between tests, so each test assigns it before creating a
  // form.
  static inline ComponentDesc description;
  TSysInfo* SysInfo1 = nullptr;
  std::vector<TMemStatus> events;
};

class SysInfoStreaming : public ::testing::Test {
 protected:
  // Runs before each test in the same process, so registering the class repeatedly has to be
  // harmless.
  void SetUp() override { RegisterSysInfoClass(); }
  static ComponentDesc Host(std::vector<std::pair<std::string, platform::PropValue>> props) {
    return ComponentDesc{"TFmHost", "FmHost", {}, {{"TSysInfo", "SysInfo1", std::move(props), {}}}};
  }
  SimSystem sys;
};

TEST_F(SysInfoStreaming, StoredInformationalValuesAreDiscarded) {
  auto props = DesignerValues();
  // Position 12 is just before PlatForm, which puts a real setting in the middle of the discarded
  // values. Loading must carry on correctly on both sides of it.
  props.insert(props.begin() + 12, {"MemoryAutoRefreshInterval", std::int64_t{1000}});
  TFmHost::description = Host(props);
  platform::TApplication app;
  TFmHost* form = nullptr;
  app.CreateForm(form);
  // Fatal on failure, as the pointer is dereferenced next.
  ASSERT_NE(form->SysInfo1, nullptr);
  TSysInfo& info = *form->SysInfo1;
  EXPECT_EQ(info.Name(), "SysInfo1");
  // The qualification is needed: TSysInfo::Owner() is the registered user and hides the
  // component's owner.
  EXPECT_EQ(info.TComponent::Owner(), form);
  EXPECT_EQ(info.Owner(), "Taro Yamada");
  EXPECT_EQ(info.ComputerName(), "PC-TARO");
  EXPECT_EQ(info.WindowsDir(), "/WINDOWS");
  EXPECT_EQ(info.WindowsSystemDir(), "/WINDOWS/SYSTEM");
  EXPECT_EQ(info.PersonalDir(), "/My Documents");
  EXPECT_EQ(info.NtProductType(), ntNone);
  EXPECT_EQ(info.PlatForm(), "Windows98");
  EXPECT_EQ(info.BuildNo(), "2222");
  EXPECT_EQ(info.Version(), "4.10 A ");
  EXPECT_EQ(info.MemoryLoad(), 35);
  EXPECT_EQ(info.MemoryTotal(), 64 << 20);
  EXPECT_EQ(info.MemoryAutoRefreshInterval(), 1000);
  EXPECT_FALSE(info.MemoryAutoRefresh());
  EXPECT_EQ(info.MemoryStatusKind(), mkB);
  // MemoryAutoRefresh was not stored, so no timer has been created, although an interval was.
  EXPECT_EQ(info.RefreshTimer(), nullptr);
  EXPECT_FALSE(info.OnMemoryRefresh());
}

TEST_F(SysInfoStreaming, StoredSettingsAndHandlerTakeEffect) {
  // Auto refresh is stored ahead of the interval, so the timer must end up with 250 whichever of
  // the two is applied first.
  TFmHost::description = Host({{"MemoryAutoRefresh", true},
                               {"MemoryAutoRefreshInterval", std::int64_t{250}},
                               {"MemoryStatusKind", Ident{"mkKB"}},
                               {"OnMemoryRefresh", Handler{"SysInfo1MemoryRefresh"}}});
  platform::TApplication app;
  TFmHost* form = nullptr;
  app.CreateForm(form);
  TSysInfo& info = *form->SysInfo1;
  EXPECT_TRUE(info.MemoryAutoRefresh());
  ASSERT_NE(info.RefreshTimer(), nullptr);
  EXPECT_EQ(info.RefreshTimer()->Interval(), 250u);
  EXPECT_EQ(info.MemoryStatusKind(), mkKB);
  // 64 MB shown in KB: (64 << 20) / 1024 is 64 << 10, or 65536.
  EXPECT_EQ(info.MemoryTotal(), 64 << 10);
  // 500 ms at an interval of 250 ms make two ticks.
  sys.sim().AdvanceTime(500);
  ASSERT_EQ(form->events.size(), 2u);
  // The record holds bytes even though the stored unit is mkKB.
  EXPECT_EQ(form->events[0].TotalPhys, static_cast<long double>(64 << 20));
}

TEST_F(SysInfoStreaming, NonTextRegistryValueFailsTheWindowsCreation) {
  TFmHost::description = Host(DesignerValues());
  sys.sim().SimQueries().SetRegistryNonText(platform::sim::SimSystemQueries::kWindowsKey,
                                            "RegisteredOrganization");
  platform::TApplication app;
  // Construction and loading are separate steps here, so the form outlives the failed Create and
  // can be examined.
  auto form = platform::MakeOwnerless<TFmHost>();
  EXPECT_THROW(form->Create(), platform::ERegistryException);
  // The component's constructor threw, so the form must be left with neither a pointer to it nor
  // an entry in its component list.
  EXPECT_EQ(form->SysInfo1, nullptr);
  EXPECT_EQ(form->ComponentCount(), 0);
  EXPECT_EQ(sys.sim().SimQueries().OpenRegistryKeyCount(), 0);
}

}  // namespace
