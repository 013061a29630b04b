// System information and the precise system time.
#include <sched.h>
#include <unistd.h>

#include <ctime>

#include "internal.h"

void GetSystemInfo(LPSYSTEM_INFO lpSystemInfo) {
  SYSTEM_INFO info{};
  info.wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
  info.dwPageSize = static_cast<DWORD>(sysconf(_SC_PAGESIZE));
  info.lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(0x10000);
  info.lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(0x7FFFFFFEFFFFull);
  // The processors this process may run on, as Windows counts those of its group.
  cpu_set_t allowed;
  DWORD count = 0;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    count = static_cast<DWORD>(CPU_COUNT(&allowed));
    for (int cpu = 0, bit = 0; cpu < CPU_SETSIZE && bit < 64; ++cpu)
      if (CPU_ISSET(cpu, &allowed)) info.dwActiveProcessorMask |= DWORD_PTR{1} << bit++;
  }
  if (count == 0) {
    count = static_cast<DWORD>(sysconf(_SC_NPROCESSORS_ONLN));
    info.dwActiveProcessorMask = count >= 64 ? ~DWORD_PTR{0} : (DWORD_PTR{1} << count) - 1;
  }
  info.dwNumberOfProcessors = count;
  info.dwProcessorType = 8664;  // PROCESSOR_AMD_X8664
  info.dwAllocationGranularity = 65536;
  *lpSystemInfo = info;
}

void GetSystemTimePreciseAsFileTime(LPFILETIME lpSystemTimeAsFileTime) {
  // FILETIME counts 100-nanosecond ticks since 1601-01-01 UTC.
  constexpr uint64_t ticks_1601_to_1970 = 116444736000000000ull;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  uint64_t ticks = ticks_1601_to_1970 + uint64_t(now.tv_sec) * 10000000ull + uint64_t(now.tv_nsec) / 100;
  lpSystemTimeAsFileTime->dwLowDateTime = static_cast<DWORD>(ticks);
  lpSystemTimeAsFileTime->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
}
