// Word timings from the speech host into subtitle entries: any reply is taken without a fault,
// entries are numbered in order, and the lookup by position stays in bounds.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "engine/SrtEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view timings(reinterpret_cast<const char*>(data), size);
  std::vector<SrtEntry> list;
  list.emplace_back(1, 0, 10000, L"first");
  const int count = AppendSrtFromWordTimings(list, timings);
  // A faulty element gives 0 and keeps the entries appended before it.
  if (count < 0 || (count > 0 && list.size() != 1 + static_cast<size_t>(count))) std::abort();
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].index != static_cast<int>(i) + 1) std::abort();
  }
  for (const SrtEntry& entry : list) {
    const int at = FindSrtEntryAt(list, entry.start);
    if (at < -1 || at >= static_cast<int>(list.size())) std::abort();
  }
  Utf8BytesToCStringW(timings.data(), static_cast<int>(timings.size()));
  return 0;
}
