/*
 * Reads and edits INI-style settings files while keeping the lines it does not change. A file is
 * decoded into a Document of lines, FindSection and FindKey locate a line by number, and ValueOf
 * takes the value from it. Writes and deletes pass a change function to Update, which decodes the
 * current bytes, applies the change and encodes the result inside a single
 * platform::UpdateSettingsFile call. No Document outlives a call, so each one works from the
 * file's present content.
 */
#include "platform/profile.h"

#include <cstdint>
#include <cwctype>
#include <optional>
#include <vector>

#include "platform/filelock.h"
#include "platform/text.h"

namespace {

// The lines plus what Encode needs to write them back in the same form. There is one line end for
// the whole document, so line numbers and text can be edited without regard to it.
struct Document {
  std::vector<std::wstring> lines;  // without line ends
  std::wstring eol = L"\r\n";
  bool utf16 = false;
  bool bom = false;
  bool endsWithEol = true;
};

Document Decode(const std::string& bytes) {
  Document doc;
  std::wstring all;
  // The byte order mark decides the encoding: FF FE means UTF-16LE, and everything else is read as
  // UTF-8, with or without its own mark. The mark is cut off here so that it cannot become part of
  // the first line.
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    doc.utf16 = doc.bom = true;
    all = text::FromUtf16LE(std::string_view(bytes).substr(2));
  } else if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    doc.bom = true;
    all = text::FromUtf8(std::string_view(bytes).substr(3));
  } else {
    all = text::FromUtf8(bytes);
  }
  size_t firstLf = all.find(L'\n');
  // The first line break decides for the whole file; text without one keeps the CRLF default.
  if (firstLf != std::wstring::npos && (firstLf == 0 || all[firstLf - 1] != L'\r')) doc.eol = L"\n";
  size_t pos = 0;
  while (pos < all.size()) {
    size_t end = all.find(L'\n', pos);
    if (end == std::wstring::npos) end = all.size();
    std::wstring line = all.substr(pos, end - pos);
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    doc.lines.push_back(line);
    pos = end + 1;
  }
  // The loop adds no empty last line for a final break: "a\nb\n" and "a\nb" both give two lines,
  // and this flag alone tells them apart for Encode.
  doc.endsWithEol = all.empty() || all.back() == L'\n';
  return doc;
}

std::string Encode(const Document& doc) {
  std::wstring all;
  for (size_t i = 0; i < doc.lines.size(); ++i) {
    all += doc.lines[i];
    if (i + 1 < doc.lines.size() || doc.endsWithEol) all += doc.eol;
  }
  if (doc.utf16) return std::string("\xFF\xFE") + text::ToUtf16LE(all);
  return (doc.bom ? std::string("\xEF\xBB\xBF") : std::string()) + text::ToUtf8(all);
}

bool IsBlank(wchar_t c) {
  return c == L' ' || c == L'\t' || c == L'\r' || c == L'\v' || c == L'\f';
}

std::wstring Trim(const std::wstring& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Ignores case one character at a time through towlower, so letters outside ASCII depend on the C
// locale in force.
bool SameName(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  }
  return true;
}

// The section named by a header line "[name]", or nothing for other lines.
std::optional<std::wstring> SectionOf(const std::wstring& line) {
  std::wstring t = Trim(line);
  if (t.empty() || t[0] != L'[') return std::nullopt;
  size_t close = t.find(L']');
  // A header without its closing bracket still counts: "[Main" has close at 5 and gives "Main".
  // Text after a bracket is ignored.
  if (close == std::wstring::npos) close = t.size();
  return Trim(t.substr(1, close - 1));
}

// Key and raw value of a "key=value" line (a line without '=' is a key with no value).
std::wstring KeyOf(const std::wstring& line) {
  // Splits at the first '=', as ValueOf does, so "a = b=c" has the key "a" and the value "b=c".
  size_t eq = line.find(L'=');
  return Trim(eq == std::wstring::npos ? line : line.substr(0, eq));
}

std::wstring ValueOf(const std::wstring& line) {
  size_t eq = line.find(L'=');
  if (eq == std::wstring::npos) return std::wstring();
  std::wstring v = Trim(line.substr(eq + 1));
  // Removes one matching pair of quotes, after trimming, so blanks inside the quotes survive. The
  // length check keeps a lone quote from being taken as both ends.
  if (v.size() >= 2 && (v[0] == L'"' || v[0] == L'\'') && v.back() == v[0])
    v = v.substr(1, v.size() - 2);
  return v;
}

// Line range [begin, end) of the first section with this name (begin is the header line).
bool FindSection(const Document& doc, const std::wstring& section, size_t& begin, size_t& end) {
  // With duplicate sections the first one wins and later ones are not searched. begin and end are
  // set only when true is returned.
  for (size_t i = 0; i < doc.lines.size(); ++i) {
    auto name = SectionOf(doc.lines[i]);
    if (!name || !SameName(*name, section)) continue;
    begin = i;
    end = i + 1;
    while (end < doc.lines.size() && !SectionOf(doc.lines[end])) ++end;
    return true;
  }
  return false;
}

bool FindKey(const Document& doc, size_t begin, size_t end, const std::wstring& key, size_t& line) {
  // Starts below the header line. Blank lines and those starting with ';' are passed over, and the
  // first of several equal keys wins.
  for (size_t i = begin + 1; i < end; ++i) {
    std::wstring t = Trim(doc.lines[i]);
    if (t.empty() || t[0] == L';') continue;
    if (SameName(KeyOf(doc.lines[i]), Trim(key))) {
      line = i;
      return true;
    }
  }
  return false;
}

bool Load(const std::wstring& file, Document& doc) {
  std::string bytes;
  if (file.empty() || !platform::ReadSettingsFile(text::ToPathBytes(file), bytes)) return false;
  doc = Decode(bytes);
  return true;
}

// Runs change on the decoded file and returns 1 or 0 in the manner of the callers' results. When
// change returns false, nothing is encoded and the refusal is passed on.
int Update(const std::wstring& file, bool create, const std::function<bool(Document&)>& change) {
  if (file.empty()) return 0;
  bool ok = platform::UpdateSettingsFile(
      text::ToPathBytes(file),
      [&](const std::string& current, bool existed, std::string& out) {
        Document doc = Decode(current);
        // Decoding no bytes leaves the CRLF default, so a file being created is switched to LF
        // here; an existing file keeps what Decode found.
        if (!existed) doc.eol = L"\n";
        if (!change(doc)) return false;
        out = Encode(doc);
        return true;
      },
      create);
  return ok ? 1 : 0;
}

}  // namespace

// Returns false for an unreadable file, a missing section or a missing key, leaving value
// untouched. That lets a caller tell a missing key from one with an empty value.
bool GetPrivateProfileValueW(const std::wstring& section, const std::wstring& key,
                             const std::wstring& file, std::wstring& value) {
  Document doc;
  if (!Load(file, doc)) return false;
  size_t begin = 0, end = 0, line = 0;
  if (!FindSection(doc, section, begin, end) || !FindKey(doc, begin, end, key, line)) return false;
  value = ValueOf(doc.lines[line]);
  return true;
}

std::wstring GetPrivateProfileStringW(const std::wstring& section, const std::wstring& key,
                                      const std::wstring& defaultValue, const std::wstring& file,
                                      size_t maxChars) {
  std::wstring value;
  // The default is trimmed like a stored value, but quotes around it stay.
  if (!GetPrivateProfileValueW(section, key, file, value)) value = Trim(defaultValue);
  if (maxChars == 0) return std::wstring();
  // maxChars counts a terminator as the Windows call does, so 5 keeps at most 4 characters. The
  // zero check above must come first, or maxChars - 1 would wrap.
  if (value.size() > maxChars - 1) value.resize(maxChars - 1);
  return value;
}

int GetPrivateProfileIntW(const std::wstring& section, const std::wstring& key, int defaultValue,
                          const std::wstring& file) {
  std::wstring value;
  // An empty value gives the default, whereas text without leading digits, such as "abc", gives 0.
  if (!GetPrivateProfileValueW(section, key, file, value) || value.empty()) return defaultValue;
  size_t i = 0;
  bool negative = false;
  if (value[i] == L'+' || value[i] == L'-') negative = value[i++] == L'-';
  // Unsigned, so that long numbers wrap instead of overflowing a signed type: "4294967297" gives
  // 1. Reading stops at the first non-digit, so "-12px" gives -12.
  uint32_t n = 0;
  for (; i < value.size() && value[i] >= L'0' && value[i] <= L'9'; ++i)
    n = n * 10u + static_cast<uint32_t>(value[i] - L'0');
  if (negative) n = 0u - n;
  return static_cast<int>(n);
}

int WritePrivateProfileStringW(const std::wstring& section, const std::wstring& key,
                               const std::wstring& value, const std::wstring& file) {
  std::wstring name = Trim(key);
  std::wstring sectionName = Trim(section);
  // A key containing '=' could not be found again, because KeyOf cuts at the first one.
  if (name.empty() || sectionName.empty() || name.find(L'=') != std::wstring::npos) return 0;
  // A value keeps to one line.
  std::wstring flat = value;
  // A line break left in the value would start a new line, which later reads would take for a key
  // or a header.
  for (auto& c : flat)
    if (c == L'\n' || c == L'\r') c = L' ';
  return Update(file, true, [&](Document& doc) {
    size_t begin = 0, end = 0, line = 0;
    if (!FindSection(doc, sectionName, begin, end)) {
      if (!doc.lines.empty() && !doc.endsWithEol) doc.endsWithEol = true;
      doc.lines.push_back(L"[" + sectionName + L"]");
      doc.lines.push_back(name + L"=" + flat);
      doc.endsWithEol = true;
      return true;
    }
    if (FindKey(doc, begin, end, name, line)) {
      // Keeps the key's spelling from the file, though not the blanks around '=': writing "y" to
      // "Name = x" under the key "name" gives "Name=y".
      std::wstring spelling = KeyOf(doc.lines[line]);
      doc.lines[line] = spelling + L"=" + flat;
      return true;
    }
    // Append after the section's last non-blank line.
    size_t at = end;
    while (at > begin + 1 && Trim(doc.lines[at - 1]).empty()) --at;
    // Blank lines that separate this section from the next stay below the new key. With the header
    // at 3, keys at 4 and 5 and a blank line at 6, the key goes in at 6.
    doc.lines.insert(doc.lines.begin() + static_cast<long>(at), name + L"=" + flat);
    if (at == doc.lines.size() - 1) doc.endsWithEol = true;
    return true;
  });
}

int DeletePrivateProfileKeyW(const std::wstring& section, const std::wstring& key,
                             const std::wstring& file) {
  return Update(file, false, [&](Document& doc) {
    size_t begin = 0, end = 0, line = 0;
    // Returning false for a missing key or section makes the whole call return 0.
    if (!FindSection(doc, section, begin, end) || !FindKey(doc, begin, end, key, line))
      return false;
    // Removes the first match only, so a later duplicate in the same section becomes the one that
    // reads find.
    doc.lines.erase(doc.lines.begin() + static_cast<long>(line));
    return true;
  });
}

int DeletePrivateProfileSectionW(const std::wstring& section, const std::wstring& file) {
  return Update(file, false, [&](Document& doc) {
    size_t begin = 0, end = 0;
    if (!FindSection(doc, section, begin, end)) return false;
    // Takes the header and everything up to the next header or the file's end, comments and blank
    // lines included. A second section of the same name stays.
    doc.lines.erase(doc.lines.begin() + static_cast<long>(begin),
                    doc.lines.begin() + static_cast<long>(end));
    return true;
  });
}
