/*
 * Checks what TSysInfo collects while it is being constructed and what it asks again at a read.
 * The tests set up a simulated system first and then build the component, since version, registry
 * texts, folders, drives and display modes are gathered in the constructor. The version decides
 * which registry key is opened first and whether shell folders are requested. Logs and counters in
 * the simulation show which queries were made, so tests clear them or note their value before the
 * step they measure.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/runtime/Registry.h"
#include "platform/sim/SimSystem.h"
#include "sysinfo/SysInfo.h"

namespace {

using platform::sim::SimOs;
using platform::sim::SimSystem;
using platform::sim::SimSystemQueries;

class SysInfoGather : public ::testing::Test {
 protected:
  SimSystemQueries& q() { return sys.sim().SimQueries(); }
  platform::Owned<TSysInfo> Make() { return platform::MakeOwnerless<TSysInfo>(); }
  // GoogleTest builds a new fixture object for each test, so changes to this simulated system do
  // not carry over to the next test.
  SimSystem sys;
};

struct VersionRow {
  SimOs os;
  const char* platform;
  const char* build;
  // Major and minor number joined by a dot, followed by the system's service text with no
  // separator and no trimming. That is why "4.0Service Pack 6" has no space in the middle and
  // "4.10 A " keeps the one at its end.
  const char* version;
  TWindowsKind kind;
  // The key expected to be opened first; later opens are not compared.
  const char* versionKey;
  // When false, the four folder properties must be empty and the shell allocator must not have
  // been requested.
  bool shellFolders;
  TNtProductType productType;
  const char* plusVersion;
};

TEST_F(SysInfoGather, EachSystemVersionIsClassifiedAndDecidesKeyAndFolders) {
  const VersionRow rows[] = {
      {SimOs::Windows95, "Windows95", "950", "4.0 B", wkWin95,
       "SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION", true, ntNone, "IE 5 6.0.2600.0000"},
      {SimOs::Windows98, "Windows98", "2222", "4.10 A ", wkWin98,
       "SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION", true, ntNone, "IE 5 6.0.2600.0000"},
      {SimOs::WindowsNT351, "WindowsNT", "1057", "3.51Service Pack 5", wkNT,
       "SOFTWARE\\MICROSOFT\\WINDOWS NT\\CURRENTVERSION", false, ntWorkStation, ""},
      {SimOs::WindowsNT4, "WindowsNT", "1381", "4.0Service Pack 6", wkNT4,
       "SOFTWARE\\MICROSOFT\\WINDOWS NT\\CURRENTVERSION", true, ntWorkStation, ""},
      {SimOs::Windows2000, "WindowsNT", "2195", "5.0", wkNT,
       "SOFTWARE\\MICROSOFT\\WINDOWS NT\\CURRENTVERSION", false, ntWorkStation, ""},
  };
  for (const VersionRow& row : rows) {
    // A separate system per row limits registryOpens, folderRequests and the counters to this
    // row's calls. It is declared before info, so the component is destroyed before the system it
    // was built on.
    SimSystem fresh;
    SimSystemQueries& sq = fresh.sim().SimQueries();
    sq.Use(row.os);
    auto info = platform::MakeOwnerless<TSysInfo>();
    SCOPED_TRACE(row.version);
    EXPECT_EQ(info->PlatForm(), row.platform);
    EXPECT_EQ(info->BuildNo(), row.build);
    EXPECT_EQ(info->Version(), row.version);
    EXPECT_EQ(info->WindowsKind(), row.kind);
    // Fatal on failure, because indexing an empty log on the next line would be undefined
    // behaviour.
    ASSERT_FALSE(sq.registryOpens.empty());
    EXPECT_EQ(sq.registryOpens[0], row.versionKey);
    EXPECT_EQ(info->Owner(), "Taro Yamada");
    EXPECT_EQ(info->Organization(), "Quill Works");
    EXPECT_EQ(info->ProductID(), "12345-OEM-0012345-67890");
    EXPECT_EQ(info->PlusVersion(), row.plusVersion);
    EXPECT_EQ(info->NtProductType(), row.productType);
    EXPECT_EQ(info->WindowsDir(), "/WINDOWS");
    EXPECT_EQ(info->WindowsSystemDir(), "/WINDOWS/SYSTEM");
    if (row.shellFolders) {
      EXPECT_EQ(info->DeskTopDir(), "/WINDOWS/Desktop");
      EXPECT_EQ(info->PersonalDir(), "/My Documents");
      EXPECT_EQ(info->StartMenuDir(), "/WINDOWS/Start Menu");
      EXPECT_EQ(info->StartUpDir(), "/WINDOWS/Start Menu/Programs/StartUp");
      // Comparing the whole vector fixes both the number of folder requests and their order.
      EXPECT_EQ(sq.folderRequests, (std::vector<int>{0, 5, 11, 7}));
    } else {
      EXPECT_EQ(info->DeskTopDir(), "");
      EXPECT_EQ(info->PersonalDir(), "");
      EXPECT_EQ(info->StartMenuDir(), "");
      EXPECT_EQ(info->StartUpDir(), "");
      EXPECT_EQ(sq.allocatorRequests, 0);
    }
    // Nothing about memory is asked while gathering.
    EXPECT_EQ(sq.memoryStatusCalls, 0);
    EXPECT_EQ(info->MemoryAutoRefreshInterval(), 1000);
    EXPECT_EQ(info->RefreshTimer(), nullptr);
  }
}

TEST_F(SysInfoGather, UnknownPlatformOrFailedVersionCallReadsUnsuccessful) {
  // The call succeeds here but reports a platform that is not classified. The nonzero build number
  // is then dropped, while the version text is still formed from 3 and 10, and the kind stays at
  // wkWin95.
  q().version = platform::OsVersionRecord{3, 10, 0x12345678, platform::VER_PLATFORM_WIN32s, ""};
  auto win32s = Make();
  EXPECT_EQ(win32s->PlatForm(), "UnSuccessful");
  EXPECT_EQ(win32s->BuildNo(), "");
  EXPECT_EQ(win32s->Version(), "3.10");
  EXPECT_EQ(win32s->WindowsKind(), wkWin95);

  q().version.reset();
  // Emptied so that entry 0 below belongs to the next component and not to the one built above.
  q().registryOpens.clear();
  auto failed = Make();
  EXPECT_EQ(failed->PlatForm(), "UnSuccessful");
  EXPECT_EQ(failed->Version(), "0.0");
  EXPECT_EQ(failed->WindowsKind(), wkWin95);
  EXPECT_EQ(q().registryOpens[0], "SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION");
  // A failed version call does not stop the gathering: the component carries on as for wkWin95,
  // with that family's registry key and with shell folders.
  EXPECT_EQ(failed->DeskTopDir(), "/WINDOWS/Desktop");
}

TEST_F(SysInfoGather, NtBuildNumberIsSignedAndServiceTextEndsAtNul) {
  // The build number is shown as a signed 32-bit value: 0x80000001 is 2147483649, and minus 2^32
  // that gives -2147483647. The explicit length 8 keeps the embedded NUL and "junk" in the string,
  // which a plain literal conversion would cut off at "SP6".
  q().version = platform::OsVersionRecord{4, 0, 0x80000001u, platform::VER_PLATFORM_WIN32_NT,
                                          std::string("SP6\0junk", 8)};
  auto info = Make();
  EXPECT_EQ(info->BuildNo(), "-2147483647");
  EXPECT_EQ(info->Version(), "4.0SP6");
}

TEST_F(SysInfoGather, RegistryFallbacks) {
  const std::string key = SimSystemQueries::kWindowsKey;
  // The removals add up through this test, and a new component is built after each step because
  // the texts are read at construction.
  q().RemoveRegistryValue(key, "RegisteredOwner");
  auto noOwner = Make();
  EXPECT_EQ(noOwner->Owner(), "UnKnownUserName");
  EXPECT_EQ(noOwner->Organization(), "Quill Works");

  q().RemoveRegistryValue(key, "RegisteredOrganization");
  q().RemoveRegistryValue(key, "ProductId");
  q().RemoveRegistryValue(key, "Plus! VersionNumber");
  auto bare = Make();
  EXPECT_EQ(bare->Organization(), "UnKnownCompany");
  EXPECT_EQ(bare->ProductID(), "UnKnownProductID");
  EXPECT_EQ(bare->PlusVersion(), "");

  // A key that cannot be opened is a different case from a missing value: owner and organization
  // now read "UnSuccesuful" and not their "UnKnown" texts.
  q().RemoveRegistryKey(key);
  auto noKey = Make();
  EXPECT_EQ(noKey->Owner(), "UnSuccesuful");
  EXPECT_EQ(noKey->Organization(), "UnSuccesuful");
  EXPECT_EQ(noKey->ProductID(), "UnKnownProductID");
  EXPECT_EQ(noKey->PlusVersion(), "UnKnownProductID");
  EXPECT_EQ(noKey->NtProductType(), ntNone);
  EXPECT_EQ(q().OpenRegistryKeyCount(), 0);
}

TEST_F(SysInfoGather, NtProductTypeComparesCaseSensitively) {
  const std::string options = SimSystemQueries::kProductOptionsKey;
  // Once the options key is open, the exact text "WinNT" gives ntWorkStation, and the other cases
  // here, an empty or absent value included, give ntServer. ntNone is left for a key that was not
  // opened.
  struct Row {
    const char* value;  // nullptr: absent
    TNtProductType expected;
  };
  const Row rows[] = {{"WinNT", ntWorkStation}, {"winnt", ntServer}, {"WINNT", ntServer},
                      {"ServerNT", ntServer},   {"", ntServer},      {nullptr, ntServer}};
  for (const Row& row : rows) {
    // SCOPED_TRACE needs a real string, so the null that marks an absent value is replaced.
    SCOPED_TRACE(row.value ? row.value : "(absent)");
    q().Use(SimOs::WindowsNT4);
    if (row.value) {
      q().SetRegistryText(options, "ProductType", row.value);
    } else {
      q().RemoveRegistryValue(options, "ProductType");
    }
    EXPECT_EQ(Make()->NtProductType(), row.expected);
  }

  q().Use(SimOs::Windows2000);
  // With the whole key gone there is nothing to compare, so the type stays ntNone and does not
  // become ntServer.
  q().RemoveRegistryKey(options);
  EXPECT_EQ(Make()->NtProductType(), ntNone);

  // The version key failing on NT: the product options are not even tried.
  q().Use(SimOs::WindowsNT4);
  q().RemoveRegistryKey(SimSystemQueries::kWindowsNtKey);
  q().registryOpens.clear();
  EXPECT_EQ(Make()->NtProductType(), ntNone);
  // The single open is the failed attempt on the version key.
  EXPECT_EQ(q().registryOpens.size(), 1u);

  // Outside the NT family a product type in the registry is not asked for.
  q().Use(SimOs::Windows98);
  // If this value were read it would give ntWorkStation, so ntNone proves that the options were
  // left alone.
  q().SetRegistryText(options, "ProductType", "WinNT");
  EXPECT_EQ(Make()->NtProductType(), ntNone);
}

TEST_F(SysInfoGather, NonTextRegistryValueLeavesTheConstructorAndFreesTheRegistry) {
  struct Row {
    SimOs os;
    const char* key;
    const char* name;
  };
  // Each row breaks a value read at a different point of the gathering, so the exception is raised
  // with different amounts of work already done. ProductType needs an NT system, as its key is not
  // read on the others.
  const Row rows[] = {
      {SimOs::Windows98, SimSystemQueries::kWindowsKey, "RegisteredOwner"},
      {SimOs::Windows98, SimSystemQueries::kWindowsKey, "RegisteredOrganization"},
      {SimOs::Windows98, SimSystemQueries::kWindowsKey, "ProductId"},
      {SimOs::Windows98, SimSystemQueries::kWindowsKey, "Plus! VersionNumber"},
      {SimOs::WindowsNT4, SimSystemQueries::kProductOptionsKey, "ProductType"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    q().Use(row.os);
    q().SetRegistryNonText(row.key, row.name);
    EXPECT_THROW(Make(), platform::ERegistryException);
    // The constructor did not finish, so no TSysInfo destructor runs; the key must have been
    // closed while the exception was passing through.
    EXPECT_EQ(q().OpenRegistryKeyCount(), 0);
  }
}

TEST_F(SysInfoGather, UserNameMustFitItsBuffer) {
  EXPECT_EQ(Make()->LogOnUserName(), "taro");
  // Both sides of the limit: 127 characters plus the terminating NUL fill 128 places, while 128
  // characters would need 129 and count as a failure.
  q().userName = std::string(127, 'u');
  EXPECT_EQ(Make()->LogOnUserName(), std::string(127, 'u'));
  q().userName = std::string(128, 'u');
  EXPECT_EQ(Make()->LogOnUserName(), "UnKnownLogOnUserName");
  q().userName.reset();
  EXPECT_EQ(Make()->LogOnUserName(), "UnKnownLogOnUserName");
}

TEST_F(SysInfoGather, FailedOrOverlongTextsOfUnexaminedCallsAreEmpty) {
  EXPECT_EQ(Make()->ComputerName(), "PC-TARO");
  q().computerName.reset();
  // One character too long by the same measure as the user name. The result here is an empty text,
  // with no "UnKnown" replacement.
  q().windowsDirectory = std::string(128, 'w');
  q().systemDirectory.reset();
  auto info = Make();
  EXPECT_EQ(info->ComputerName(), "");
  EXPECT_EQ(info->WindowsDir(), "");
  EXPECT_EQ(info->WindowsSystemDir(), "");
}

TEST_F(SysInfoGather, ShellFolderFailures) {
  // The folders are fetched independently: a missing one leaves its own property empty, and those
  // requested after it are still filled.
  q().specialFolders.erase(platform::CSIDL_PERSONAL);
  auto oneMissing = Make();
  EXPECT_EQ(oneMissing->PersonalDir(), "");
  EXPECT_EQ(oneMissing->DeskTopDir(), "/WINDOWS/Desktop");
  EXPECT_EQ(oneMissing->StartUpDir(), "/WINDOWS/Start Menu/Programs/StartUp");

  q().shellAllocator = false;
  // Drops the requests made for the previous component, so that an empty log below can be put down
  // to the missing allocator.
  q().folderRequests.clear();
  auto noAllocator = Make();
  EXPECT_EQ(noAllocator->DeskTopDir(), "");
  EXPECT_EQ(noAllocator->StartMenuDir(), "");
  EXPECT_TRUE(q().folderRequests.empty());
  // The Windows directory does not depend on the shell allocator and is still found.
  EXPECT_EQ(noAllocator->WindowsDir(), "/WINDOWS");
}

// Reaches the gathering steps that no property shows.
class TSysInfoProbe : public TSysInfo {
 public:
  using TSysInfo::CollectDrives;
  using TSysInfo::TSysInfo;
};

TEST_F(SysInfoGather, DrivesInTheSystemsOrder) {
  // Set before construction, because the constructor already fills the drive list once. The direct
  // CollectDrives call further down is therefore the second filling, and it returns the new total
  // of 3 + 3 = 6.
  q().SetDrives({"A:\\", "C:\\", "D:\\"});
  auto info = platform::MakeOwnerless<TSysInfoProbe>();
  const platform::TStringList& drives = info->DriveList();
  ASSERT_EQ(drives.Count(), 3);
  EXPECT_EQ(drives.Strings(0), "A:\\");
  EXPECT_EQ(drives.Strings(1), "C:\\");
  EXPECT_EQ(drives.Strings(2), "D:\\");
  // The list is not emptied before it is filled.
  EXPECT_EQ(info->CollectDrives(), 6);

  q().drives.clear();
  auto none = platform::MakeOwnerless<TSysInfoProbe>();
  EXPECT_EQ(none->DriveList().Count(), 0);
  // An empty system is reported as -1 and not as 0, and nothing is added to the list.
  EXPECT_EQ(none->CollectDrives(), -1);
  EXPECT_EQ(none->DriveList().Count(), 0);
}

TEST_F(SysInfoGather, ProcessorTypeIsAskedAtEveryRead) {
  const std::pair<platform::DWORD, const char*> rows[] = {
      {386, "INTEL_386"},   {486, "INTEL_486"},   {586, "INTEL_PENTIUM"}, {860, "INTEL_860"},
      {2000, "MIPS_R2000"}, {3000, "MIPS_R3000"}, {4000, "MIPS_R4000"},   {21064, "ALPHA_21064"},
      {8664, "UnKnown"},    {0, "UnKnown"}};
  auto info = Make();
  // Taken after construction, so queries made by the constructor do not count. Raising it by one
  // in each round then demands exactly one query per read.
  int calls = q().systemInfoCalls;
  for (const auto& [type, name] : rows) {
    q().systemInfo.dwProcessorType = type;
    EXPECT_EQ(info->ProcessorType(), name);
    EXPECT_EQ(q().systemInfoCalls, ++calls);
  }
  // The write is discarded. The last row left the processor type at 0, so the next read gives
  // "UnKnown" again.
  info->SetProcessorType("INTEL_860");
  EXPECT_EQ(info->ProcessorType(), "UnKnown");
}

TEST_F(SysInfoGather, DisplayModesAreEnumeratedUntilTheFirstMissingNumber) {
  auto info = Make();
  ASSERT_EQ(info->DisplayInfo().Count(), 3);
  EXPECT_EQ(info->DisplayInfo().Modes()[2].PelsWidth, 1024u);
  EXPECT_EQ(info->DisplayInfo().Modes()[2].DisplayFrequency, 75u);
  EXPECT_EQ(info->DisplayInfo().Modes()[0].BitsPerPel, 8u);
  // A system without any mode gives an empty list; construction still succeeds.
  q().displayModes.clear();
  EXPECT_EQ(Make()->DisplayInfo().Count(), 0);
  EXPECT_EQ(info->FileInfo().LargeBitmap().Width, 32);
  EXPECT_EQ(info->FileInfo().SmallBitmap().Height, 16);
}

// The setters exist but have no effect on what is read back. The values written differ from the
// simulated ones, so a stored write would show in the checks below.
TEST_F(SysInfoGather, InformationalWritesAreDiscarded) {
  auto info = Make();
  info->SetOwner("x");
  info->SetComputerName("x");
  info->SetOrganization("x");
  info->SetProductID("x");
  info->SetLogOnUserName("x");
  info->SetWindowsDir("C:\\WINNT");
  info->SetWindowsSystemDir("x");
  info->SetDeskTopDir("x");
  info->SetPersonalDir("x");
  info->SetStartMenuDir("x");
  info->SetStartUpDir("x");
  info->SetNtProductType(ntServer);
  info->SetPlatForm("x");
  info->SetBuildNo("x");
  info->SetVersion("x");
  info->SetPlusVersion("x");
  info->SetMemoryLoad(1);
  info->SetMemoryTotal(1);
  EXPECT_EQ(info->Owner(), "Taro Yamada");
  EXPECT_EQ(info->ComputerName(), "PC-TARO");
  EXPECT_EQ(info->Organization(), "Quill Works");
  EXPECT_EQ(info->LogOnUserName(), "taro");
  EXPECT_EQ(info->WindowsDir(), "/WINDOWS");
  EXPECT_EQ(info->DeskTopDir(), "/WINDOWS/Desktop");
  EXPECT_EQ(info->NtProductType(), ntNone);
  EXPECT_EQ(info->PlatForm(), "Windows98");
  EXPECT_EQ(info->Version(), "4.10 A ");
  EXPECT_EQ(info->MemoryLoad(), 35);
  // 64 << 20 is 67108864, the simulated total in bytes, as no other unit has been set.
  EXPECT_EQ(info->MemoryTotal(), 64 << 20);
}

}  // namespace
