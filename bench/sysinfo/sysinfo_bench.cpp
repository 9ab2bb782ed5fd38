// What the system-information component costs on this machine: construction happens while
// the main window is created, so it adds to the start-up time.
#include <benchmark/benchmark.h>

#include "platform/linux/LinuxSystemQueries.h"
#include "platform/sim/SimSystem.h"
#include "sysinfo/SysInfo.h"

namespace {

void BM_ConstructOnLinux(benchmark::State& state) {
  platform::sim::SimSystem sys;
  sys.sim().queries = std::make_unique<platform::linux_services::LinuxSystemQueries>();
  for (auto _ : state) {
    auto info = platform::MakeOwnerless<TSysInfo>();
    benchmark::DoNotOptimize(info->WindowsDir());
  }
}
BENCHMARK(BM_ConstructOnLinux)->Unit(benchmark::kMicrosecond);

void BM_ReadMemoryLoad(benchmark::State& state) {
  platform::sim::SimSystem sys;
  sys.sim().queries = std::make_unique<platform::linux_services::LinuxSystemQueries>();
  auto info = platform::MakeOwnerless<TSysInfo>();
  for (auto _ : state) benchmark::DoNotOptimize(info->MemoryLoad());
}
BENCHMARK(BM_ReadMemoryLoad)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
