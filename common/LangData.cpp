#include "common/LangData.h"

#include <gsf/gsf.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "common/AppEnv.h"
#include "common/Base64.h"
#include "common/LangScramble.h"
#include "platform/text.h"

#ifndef LANG_SCRAMBLE_KEY
#error "LANG_SCRAMBLE_KEY must be set by the build"
#endif
static_assert(LANG_SCRAMBLE_KEY >= 0 && LANG_SCRAMBLE_KEY <= 0xFFFF,
              "the scramble key has 16 bits");

namespace {

constexpr size_t kTextCapacity = 260;
constexpr size_t kLongCapacity = 40960;

void InitGsf() {
  static std::once_flag once;
  std::call_once(once, [] { gsf_init(); });
}

// libgsf makes no promise about use from several threads at once; a lookup holds the library
// for well under a millisecond, so lookups take turns.
std::mutex g_gsfLock;

template <typename T>
struct GObjectPtr {
  T* p = nullptr;
  ~GObjectPtr() {
    if (p) g_object_unref(p);
  }
};

// The unscrambled bytes of one stream; nothing when the file or stream is missing, unreadable,
// empty or larger than the limit.
std::optional<std::vector<uint8_t>> ReadStream(const std::wstring& filePath,
                                               const std::wstring& streamName) {
  if (filePath.empty() || streamName.empty()) return std::nullopt;
  InitGsf();
  std::lock_guard<std::mutex> guard(g_gsfLock);
  GError* error = nullptr;
  GObjectPtr<GsfInput> file{gsf_input_stdio_new(text::ToPathBytes(filePath).c_str(), &error)};
  if (error) g_clear_error(&error);
  if (!file.p) return std::nullopt;
  GObjectPtr<GsfInfile> storage{gsf_infile_msole_new(file.p, &error)};
  if (error) g_clear_error(&error);
  if (!storage.p) return std::nullopt;
  GObjectPtr<GsfInput> stream{
      gsf_infile_child_by_name(storage.p, text::ToUtf8(streamName).c_str())};
  if (!stream.p) return std::nullopt;
  gsf_off_t size = gsf_input_size(stream.p);
  if (size <= 0 || static_cast<uint64_t>(size) > kMaxLangStreamBytes) return std::nullopt;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (!gsf_input_read(stream.p, bytes.size(), bytes.data())) return std::nullopt;
  UnscrambleLangData(bytes.data(), bytes.size());
  return bytes;
}

// Walks the NUL-terminated "key=value" entries; the first entry whose key equals `key` wins.
std::optional<std::u16string> FindEntry(const std::vector<uint8_t>& bytes,
                                        std::u16string_view key) {
  std::u16string units(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  size_t pos = 0;
  while (pos < units.size() && units[pos] != u'\0') {
    size_t end = units.find(u'\0', pos);
    if (end == std::u16string::npos) end = units.size();
    std::u16string_view entry(units.data() + pos, end - pos);
    size_t eq = entry.find(u'=');
    if (eq != std::u16string_view::npos && entry.substr(0, eq) == key)
      return std::u16string(entry.substr(eq + 1));
    pos = end + 1;
  }
  return std::nullopt;
}

std::optional<std::wstring> Lookup(const std::wstring& streamName, const std::wstring& key,
                                   const std::wstring& filePath) {
  auto bytes = ReadStream(filePath, streamName);
  if (!bytes) return std::nullopt;
  return FindLangEntry(*bytes, key);
}

std::wstring Cut(std::wstring s, size_t capacity) {
  if (capacity == 0) return std::wstring();
  if (s.size() > capacity - 1) s.resize(capacity - 1);
  return s;
}

}  // namespace

std::optional<std::wstring> FindLangEntry(const std::vector<uint8_t>& bytes,
                                          const std::wstring& key) {
  auto value = FindEntry(bytes, text::ToUtf16(key));
  if (!value) return std::nullopt;
  return text::FromUtf16(*value);
}

std::wstring GetLangFilePath() {
  std::wstring path = g_programFolder;
  if (path.empty() || path.back() != L'/') path += L'/';
  return path + L"language/cn.dat";
}

bool ReadLangString(const wchar_t* streamName, const wchar_t* key, const wchar_t* defaultText,
                    wchar_t* output, size_t capacity, const wchar_t* filePath) {
  std::optional<std::wstring> value;
  if (streamName && key && filePath) value = Lookup(streamName, key, filePath);
  if (output && capacity) {
    std::wstring text = value ? *value : std::wstring(defaultText ? defaultText : L"");
    text = Cut(std::move(text), capacity);
    std::copy(text.begin(), text.end(), output);
    output[text.size()] = L'\0';
  }
  return value.has_value();
}

std::wstring LookupLangString(const std::wstring& streamName, const std::wstring& key,
                              const std::wstring& defaultText, const std::wstring& filePath,
                              size_t capacity, bool* found) {
  auto value = Lookup(streamName, key, filePath);
  if (found) *found = value.has_value();
  return Cut(value ? *value : defaultText, capacity);
}

std::wstring GetLangText(const std::wstring& key) {
  return LookupLangString(L"Text", key, L"", GetLangFilePath(), kTextCapacity);
}

std::wstring GetLangMessage(const std::wstring& key) {
  return LookupLangString(L"Message", key, L"", GetLangFilePath(), kTextCapacity);
}

std::wstring ReadLangStringLong(const std::wstring& streamName, const std::wstring& key,
                                const std::wstring& defaultText, const std::wstring& filePath) {
  return LookupLangString(streamName, key, defaultText, filePath, kLongCapacity);
}

std::string GetLangBase64Value(const std::wstring& key) {
  std::wstring value = GetLangText(key);
  if (value.empty()) return std::string();
  return Base64DecodeString(text::ToUtf8(value));
}

int UnscrambleLangData(uint8_t* bytes, size_t count) {
  if (!bytes) return 0;
  return ScrambleLangWords(bytes, count, GetLangScrambleKey());
}

uint16_t GetLangScrambleKey() { return static_cast<uint16_t>(LANG_SCRAMBLE_KEY); }
