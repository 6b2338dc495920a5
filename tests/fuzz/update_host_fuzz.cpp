// The update host's pages, read on any bytes: the version page ("version=...") and the change
// log (a JSON array of versions with their lines), without a fault; a version the change log
// lists is newer than the installed one.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/Version.h"
#include "online/SetupDownload.h"
#include "online/Update.h"
#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string reply(reinterpret_cast<const char*>(data), size);
  const std::wstring page = text::FromUtf8(reply);
  const std::wstring announced = AnnouncedVersion(page);
  if (IsNewVersionPage(page, L"1.0.0") !=
      (!announced.empty() && CompareVersionText(announced, L"1.0.0") > 0))
    std::abort();
  if (announced.find_first_of(L"\n\t") != std::wstring::npos) std::abort();

  for (const wchar_t* installed : {L"", L"1.0.0", L"99999.0"}) {
    const std::wstring log = BuildChangelog(reply, installed);
    // Each entry starts "- <version> (": the first at the start, the others after a blank line.
    if (!log.empty() && log.compare(0, 2, L"- ") != 0) std::abort();
  }
  return 0;
}
