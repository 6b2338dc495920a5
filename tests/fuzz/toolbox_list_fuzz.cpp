// The toolbox host's list, read on any bytes as the toolbox reads it: a ZIP archive whose
// "skin.xml" is the list (bytes that are no archive are taken as the list itself), its image
// strings, and every item's values through the checks they pass before use. Nothing faults, and
// a value that passes its check is as the check promises.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/ServiceSettings.h"
#include "online/ToolboxData.h"
#include "platform/text.h"
#include "platform/ui/DialogBuilder.h"
#include "platform/ui/ImageString.h"
#include "platform/ui/ResourceArchive.h"

namespace {

bool HasControl(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

void CheckItemData(const std::wstring& data) {
  for (const wchar_t* key : {L"open", L"get", L"learn", L"installing", L"regedit"})
    if (GetKeyValue(data, key).find(L';') != std::wstring::npos) std::abort();

  const std::wstring url = GetKeyValue(data, L"url");
  if (IsToolLinkUrl(url) && url.find(L' ') != std::wstring::npos) std::abort();

  const std::wstring exe = GetKeyValue(data, L"exe");
  if (IsPlainFileName(exe) && exe.find_first_of(L"/\\") != std::wstring::npos) std::abort();
  IsPlainKeyName(GetKeyValue(data, L"regedit"));

  const std::wstring installer = GetKeyValue(data, L"installer");
  const std::wstring address = ToolboxInstallerUrl(installer);
  const size_t at = address.rfind(L"/download/");
  if (!address.empty() &&
      (at == std::wstring::npos || address.find(L'/', at + 10) != std::wstring::npos))
    std::abort();

  std::vector<std::string> arguments;
  if (SplitSetupArguments(GetKeyValue(data, L"setupcommond"), arguments)) {
    for (const std::string& argument : arguments)
      if (HasControl(argument) || argument.find('"') != std::string::npos) std::abort();
  } else if (!arguments.empty()) {
    std::abort();
  }
}

void Walk(const MarkupNode& node) {
  for (const auto& [name, value] : node.attributes) {
    if (name == L"userdata") CheckItemData(value);
    if (name.size() >= 5 && name.compare(name.size() - 5, 5, L"image") == 0)
      ParseImageString(value);
  }
  for (const MarkupNode& child : node.children) Walk(child);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string list(reinterpret_cast<const char*>(data), size);
  if (auto archive = ResourceArchive::FromMemory(
          data, size, GetServiceSetting(L"Credentials", L"ResourcePassword"))) {
    auto skin = archive->Read(L"skin.xml");
    if (!skin) return 0;
    list = std::move(*skin);
  }
  MarkupNode root;
  if (ParseMarkup(list, root)) Walk(root);
  // The values themselves, whatever markup holds them.
  CheckItemData(text::FromUtf8(list));
  return 0;
}
