#include "core/timing_entropy.h"

#include <windows.h>

#include "support/fault_guard.h"

namespace {

// Zero where the processor has no such counter, or keeps it from us.
ULARGE_INTEGER read_time_stamp_counter() {
  ULARGE_INTEGER stamp = {};
  fault_guard([&] { stamp.QuadPart = __builtin_ia32_rdtsc(); });
  return stamp;
}

}  // namespace

void timing_entropy_sample(MutableBytes sample) {
  const ULARGE_INTEGER stamp = read_time_stamp_counter();

  LARGE_INTEGER count;  // keeps the old sample on a platform without a performance counter
  copy_bytes(mutable_bytes_of(count), sample.first(TIMING_SAMPLE_SIZE));
  QueryPerformanceCounter(&count);

  SYSTEMTIME now;
  GetSystemTime(&now);
  const DWORD words[] = {
      count.LowPart + now.wDay + now.wHour + stamp.HighPart + ((now.wMinute + now.wMonth) << 16),
      static_cast<DWORD>(count.HighPart) + GetTickCount() + now.wSecond + stamp.LowPart +
          (now.wMilliseconds << 16),
  };
  copy_bytes(sample, bytes_of(words));
}
