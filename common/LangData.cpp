/*
 * Finds texts by key in a compound file: a lookup loads the whole file, checks its sector table,
 * has libgsf extract one stream, undoes the XOR scramble and scans the UTF-16 entries. The public
 * functions near the end are thin layers over Lookup that differ in stream, default text and
 * length limit. Lookups share the one-time libgsf setup and the mutex around the library, but no
 * file data.
 */
#include "common/LangData.h"

#include <gsf/gsf.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "common/AppEnv.h"
#include "common/Base64.h"
#include "common/LangScramble.h"
#include "platform/filelock.h"
#include "platform/text.h"

#ifndef LANG_SCRAMBLE_KEY
#error "LANG_SCRAMBLE_KEY must be set by the build"
#endif
// GetLangScrambleKey casts the key to 16 bits, so a wider value would silently lose its upper bits
// without this check.
static_assert(LANG_SCRAMBLE_KEY >= 0 && LANG_SCRAMBLE_KEY <= 0xFFFF,
              "the scramble key has 16 bits");

namespace {

// Both capacities count a terminating NUL, as for an output buffer, so Cut keeps 259 and 40959
// characters.
constexpr size_t kTextCapacity = 260;
constexpr size_t kLongCapacity = 40960;

void InitGsf() {
  static std::once_flag once;
  std::call_once(once, [] { gsf_init(); });
}

// libgsf makes no promise about use from several threads at once; a lookup holds the library
// for well under a millisecond, so lookups take turns.
std::mutex g_gsfLock;

// Owns one GObject reference and drops it at the end of the scope. It must not be copied, since
// both copies would drop the same reference.
template <typename T>
struct GObjectPtr {
  T* p = nullptr;
  ~GObjectPtr() {
    if (p) g_object_unref(p);
  }
};

// Two whole streams of the largest size and the compound file's own tables.
constexpr size_t kMaxLangFileBytes = 2 * kMaxLangStreamBytes + (1u << 20);

// The bytes go through uint8_t because a signed char of 0x80 or more would set all the higher
// bits. The caller must make sure that at + 3 lies inside the text.
uint32_t Le32(const std::string& b, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

// Whether every sector the compound file's tables use lies inside the file. libgsf reports a
// sector past the end (a truncated file) as a programming error before it fails the read, so
// such a file is refused here first.
bool SectorsInsideFile(const std::string& b) {
  static const char kSignature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  constexpr size_t kHeader = 512;
  constexpr uint32_t kFree = 0xFFFFFFFF, kLastRegular = 0xFFFFFFF9;
  // With 512 bytes present, all fixed header reads below are in bounds; the last of the 109 table
  // slots ends at 0x4C + 4 * 109 = 512.
  if (b.size() < kHeader || b.compare(0, 8, kSignature, 8) != 0) return false;
  const unsigned shift = static_cast<uint8_t>(b[0x1E]) | static_cast<uint8_t>(b[0x1F]) << 8;
  // Only sectors of 512 and 4096 bytes are accepted, which also keeps the shift below within
  // range.
  if (shift != 9 && shift != 12) return false;
  const size_t sector = size_t{1} << shift;  // the header fills sector -1
  if (b.size() < sector) return false;
  // Rounds up, so a cut last sector counts: 1700 bytes with 512-byte sectors give 1699 / 512 = 3
  // sectors, of which sector 2 is partial.
  const uint64_t sectors = (b.size() - sector + sector - 1) / sector;
  // Numbers above kLastRegular are markers, not sectors. A partial last sector passes inside() but
  // not whole(); sectors read through Le32 need both.
  auto inside = [&](uint32_t s) { return s <= kLastRegular && s < sectors; };
  auto sectorAt = [&](uint32_t s) { return (static_cast<size_t>(s) + 1) * sector; };
  auto whole = [&](uint32_t s) { return sectorAt(s) + sector <= b.size(); };

  // The sectors that hold the allocation table: 109 in the header, the rest in a chain.
  const uint32_t fatCount = Le32(b, 0x2C);
  // Bounds the table by the real file size before the count decides how far fat grows.
  if (fatCount > sectors) return false;
  std::vector<uint32_t> fat;
  for (uint32_t i = 0; i < fatCount && i < 109; ++i) fat.push_back(Le32(b, 0x4C + 4 * i));
  uint32_t next = Le32(b, 0x44);
  // Each chain sector holds table sector numbers and, in its last four bytes, the next link: 127
  // numbers and a link for 512 bytes.
  for (uint64_t hops = 0; fat.size() < fatCount; ++hops) {
    if (!inside(next) || !whole(next) || hops > sectors) return false;
    const size_t base = sectorAt(next);
    for (size_t i = 0; i + 1 < sector / 4 && fat.size() < fatCount; ++i)
      fat.push_back(Le32(b, base + 4 * i));
    next = Le32(b, base + sector - 4);
  }
  // Every sector in use lies inside the file and points inside it.
  uint64_t index = 0;
  for (uint32_t s : fat) {
    if (!inside(s) || !whole(s)) return false;
    for (size_t i = 0; i < sector / 4; ++i, ++index) {
      const uint32_t entry = Le32(b, sectorAt(s) + 4 * i);
      // Entry number index describes sector number index. In a file of 3 sectors, entries 0 to 2
      // may hold a marker or a sector below 3, and entries from 3 on must be free.
      if (index >= sectors ? entry != kFree : entry <= kLastRegular && entry >= sectors)
        return false;
    }
  }
  return inside(Le32(b, 0x30));  // the directory
}

// The unscrambled bytes of one stream; nothing when the file or stream is missing, unreadable,
// damaged, empty or larger than the limit.
std::optional<std::vector<uint8_t>> ReadStream(const std::wstring& filePath,
                                               const std::wstring& streamName) {
  if (filePath.empty() || streamName.empty()) return std::nullopt;
  std::string bytes;  // the whole file, checked before the library reads it
  struct stat st {};
  const std::string path = text::ToPathBytes(filePath);
  // The stat comes first so that a directory, a device or an oversized file is never read. The
  // size is tested again afterwards because the file may change in between.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<uint64_t>(st.st_size) > kMaxLangFileBytes ||
      !platform::ReadWholeFile(path, bytes) || bytes.size() > kMaxLangFileBytes ||
      !SectorsInsideFile(bytes)) {
    return std::nullopt;
  }
  InitGsf();
  std::lock_guard<std::mutex> guard(g_gsfLock);
  GError* error = nullptr;
  // FALSE leaves the buffer owned by bytes, which is declared earlier and so outlives the library
  // objects. These are released in reverse order, before the guard gives up the lock.
  GObjectPtr<GsfInput> file{gsf_input_memory_new(reinterpret_cast<const guint8*>(bytes.data()),
                                                 static_cast<gsf_off_t>(bytes.size()), FALSE)};
  if (!file.p) return std::nullopt;
  GObjectPtr<GsfInfile> storage{gsf_infile_msole_new(file.p, &error)};
  // The error is only freed; a null storage is what decides failure.
  if (error) g_clear_error(&error);
  if (!storage.p) return std::nullopt;
  GObjectPtr<GsfInput> stream{
      gsf_infile_child_by_name(storage.p, text::ToUtf8(streamName).c_str())};
  if (!stream.p) return std::nullopt;
  gsf_off_t size = gsf_input_size(stream.p);
  // The sign is tested before the cast to unsigned, and the limit before the size is used to
  // allocate.
  if (size <= 0 || static_cast<uint64_t>(size) > kMaxLangStreamBytes) return std::nullopt;
  std::vector<uint8_t> content(static_cast<size_t>(size));
  if (!gsf_input_read(stream.p, content.size(), content.data())) return std::nullopt;
  UnscrambleLangData(content.data(), content.size());
  return content;
}

// Walks the NUL-terminated "key=value" entries; the first entry whose key equals `key` wins.
std::optional<std::u16string> FindEntry(const std::vector<uint8_t>& bytes,
                                        std::u16string_view key) {
  // Units are assembled low byte first, whatever the host's byte order; an odd last byte is
  // dropped.
  std::u16string units(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  size_t pos = 0;
  // An empty entry ends the list, even when more data follows it.
  while (pos < units.size() && units[pos] != u'\0') {
    size_t end = units.find(u'\0', pos);
    // A last entry without its NUL runs to the end of the data.
    if (end == std::u16string::npos) end = units.size();
    std::u16string_view entry(units.data() + pos, end - pos);
    // Splits at the first "=", so "a=b=c" is key "a" with value "b=c"; an entry without "=" is
    // skipped.
    size_t eq = entry.find(u'=');
    if (eq != std::u16string_view::npos && entry.substr(0, eq) == key)
      return std::u16string(entry.substr(eq + 1));
    pos = end + 1;
  }
  return std::nullopt;
}

// An unreadable file and an absent key both give nothing, while a key with an empty value gives an
// empty text.
std::optional<std::wstring> Lookup(const std::wstring& streamName, const std::wstring& key,
                                   const std::wstring& filePath) {
  auto bytes = ReadStream(filePath, streamName);
  if (!bytes) return std::nullopt;
  return FindLangEntry(*bytes, key);
}

std::wstring Cut(std::wstring s, size_t capacity) {
  // Handled first because capacity - 1 would wrap around for 0.
  if (capacity == 0) return std::wstring();
  if (s.size() > capacity - 1) s.resize(capacity - 1);
  return s;
}

}  // namespace

// Converts the key once, so FindEntry compares stream units directly and does not depend on the
// width of wchar_t.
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

// A null stream, key or path skips the lookup and leaves the default, and a null default counts as
// empty. The result reports the key even when output is null or the value was cut.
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

// With an empty default, an absent key and an empty value look alike; a caller that must tell them
// apart needs LookupLangString with found.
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

// The encoded text passes through GetLangText, so it must fit in 259 characters or it reaches the
// decoder cut short.
std::string GetLangBase64Value(const std::wstring& key) {
  std::wstring value = GetLangText(key);
  if (value.empty()) return std::string();
  return Base64DecodeString(text::ToUtf8(value));
}

// The first failure short-circuits the remaining reads. A passing check reads the file three
// times, and the texts test below covers a file that changes between the reads.
std::wstring CheckLangData(const std::wstring& filePath) {
  bool usable = true;
  for (const wchar_t* stream : {L"Text", L"Message"})
    usable = usable && ReadStream(filePath, stream).has_value();
  if (usable) {
    const auto texts = ReadStream(filePath, L"Text");
    for (const wchar_t* key : {L"SK", L"SK2"}) {
      const auto value = texts ? FindLangEntry(*texts, key) : std::nullopt;
      usable = usable && value && !value->empty();
    }
  }
  if (usable) return std::wstring();
  return L"语言数据文件丢失或已损坏，无法运行，请重新安装！\n" + filePath +
         L"\n\nThe language data is missing, damaged or lacks its service keys, so the "
         L"program's texts and keys can't be read. Reinstall the program.";
}

// The last word is left alone when it ends exactly at the end: 8 bytes change one word, 9 bytes
// change two.
int UnscrambleLangData(uint8_t* bytes, size_t count) {
  if (!bytes) return 0;
  return ScrambleLangWords(bytes, count, GetLangScrambleKey());
}

uint16_t GetLangScrambleKey() { return static_cast<uint16_t>(LANG_SCRAMBLE_KEY); }
