/*
 * Keeps registry-like keys as folders, each with its values in one ".values" text file. KeyFolder
 * checks a key name and maps it to its folder. The getters load and parse the file on each call,
 * as nothing is cached. The setters and deleters hand UpdateSettingsFile a callback that parses
 * the current text, changes the map and serializes it back, so the other values of the key are
 * carried over. The map is indexed by folded names, while the spelling first stored is what goes
 * into the file.
 */
#include "platform/registry.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cwctype>
#include <map>
#include <optional>

#include "platform/filelock.h"
#include "platform/text.h"

namespace {

// One value as stored: type tag "sz" or "dword", then the data.
struct RegValue {
  std::wstring name;  // spelling as first written
  bool isDword = false;
  std::wstring text;
  uint32_t dword = 0;
};

// Values keyed by their lower-cased name.
using ValueMap = std::map<std::wstring, RegValue>;

const char* kValuesFile = ".values";

// Used for map keys only and never written to the file; a lookup must fold its name the same way
// Parse does or it misses the value.
std::wstring Fold(const std::wstring& s) {
  std::wstring out = s;
  for (auto& c : out) c = static_cast<wchar_t>(std::towlower(c));
  return out;
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// File format: one value per line, "name\ttype\tdata", with backslash escapes for
// backslash, tab, CR, LF and NUL in names and data. UTF-8.
std::wstring Escape(const std::wstring& s) {
  std::wstring out;
  for (wchar_t c : s) {
    switch (c) {
      case L'\\':
        out += L"\\\\";
        break;
      case L'\t':
        out += L"\\t";
        break;
      case L'\n':
        out += L"\\n";
        break;
      case L'\r':
        out += L"\\r";
        break;
      case L'\0':
        out += L"\\0";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::wstring Unescape(const std::wstring& s) {
  std::wstring out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A lone backslash at the very end has nothing to escape and is kept as it is.
    if (s[i] != L'\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    switch (s[++i]) {
      case L't':
        out += L'\t';
        break;
      case L'n':
        out += L'\n';
        break;
      case L'r':
        out += L'\r';
        break;
      case L'0':
        out += L'\0';
        break;
      // Covers the escaped backslash, and also unknown escapes, which lose their backslash: \q
      // gives q. Both characters of a pair are consumed together, so an escaped backslash followed
      // by t stays a backslash and a t, not a tab.
      default:
        out += s[i];
    }
  }
  return out;
}

ValueMap Parse(const std::string& bytes) {
  ValueMap values;
  std::wstring all = text::FromUtf8(bytes);
  size_t pos = 0;
  while (pos < all.size()) {
    size_t end = all.find(L'\n', pos);
    if (end == std::wstring::npos) end = all.size();
    std::wstring line = all.substr(pos, end - pos);
    pos = end + 1;
    // For "Width\tdword\t640" the tabs are at 5 and 11, so the name is "Width", the type "dword"
    // and the data "640". Escaped names hold no raw tab, so the first two tabs are the separators.
    size_t t1 = line.find(L'\t');
    if (t1 == std::wstring::npos) continue;
    size_t t2 = line.find(L'\t', t1 + 1);
    if (t2 == std::wstring::npos) continue;
    RegValue v;
    v.name = Unescape(line.substr(0, t1));
    std::wstring type = line.substr(t1 + 1, t2 - t1 - 1);
    std::wstring data = line.substr(t2 + 1);
    if (type == L"dword") {
      v.isDword = true;
      v.dword = static_cast<uint32_t>(std::wcstoul(data.c_str(), nullptr, 10));
    } else if (type == L"sz") {
      v.text = Unescape(data);
    } else {
      // Lines with an unknown type or fewer than two tabs are skipped, so they are gone after the
      // next rewrite of this key.
      continue;
    }
    // When two lines fold to the same name, the later one wins.
    values[Fold(v.name)] = v;
  }
  return values;
}

std::string Serialize(const ValueMap& values) {
  std::wstring out;
  // Lines come out in the order of the folded names, whatever order they were set in.
  for (const auto& [folded, v] : values) {
    out += Escape(v.name);
    out += v.isDword ? L"\tdword\t" + std::to_wstring(v.dword) : L"\tsz\t" + Escape(v.text);
    out += L'\n';
  }
  return text::ToUtf8(out);
}

// The folder of a key, or nothing when the name is refused.
std::optional<std::string> KeyFolder(RegRoot root, const std::wstring& key) {
  if (!RegIsValidKeyName(key)) return std::nullopt;
  std::string base = RegRootFolder(root);
  if (base.empty()) return std::nullopt;
  std::string folder = base;
  size_t pos = 0;
  // Each component becomes one folder level, so "Software\\QelATConvert" ends up as
  // base/Software/QelATConvert. Components keep their case, unlike value names, so on a
  // case-sensitive file system "software" is another key.
  while (pos <= key.size()) {
    size_t end = key.find(L'\\', pos);
    if (end == std::wstring::npos) end = key.size();
    folder += "/" + text::ToUtf8(key.substr(pos, end - pos));
    pos = end + 1;
  }
  return folder;
}

bool ReadKey(RegRoot root, const std::wstring& key, ValueMap& values) {
  auto folder = KeyFolder(root, key);
  if (!folder) return false;
  std::string bytes;
  if (!platform::ReadSettingsFile(*folder + "/" + kValuesFile, bytes)) return false;
  values = Parse(bytes);
  return true;
}

bool WriteValue(RegRoot root, const std::wstring& key, const RegValue& value) {
  auto folder = KeyFolder(root, key);
  if (!folder || !platform::MakeDirectories(*folder, 0700)) return false;
  return platform::UpdateSettingsFile(
      *folder + "/" + kValuesFile, [&](const std::string& current, bool, std::string& out) {
        ValueMap values = Parse(current);
        // Indexing creates an empty slot for a new value, so an empty name here means there is no
        // earlier spelling to keep. With "Width" stored, writing "WIDTH" changes the data but
        // keeps "Width".
        auto& slot = values[Fold(value.name)];
        std::wstring spelling = slot.name.empty() ? value.name : slot.name;
        // Replaces type and data together; the old spelling has to be copied out before this.
        slot = value;
        slot.name = spelling;
        out = Serialize(values);
        return true;
      });
}

}  // namespace

bool RegIsValidKeyName(const std::wstring& key) {
  if (key.empty()) return false;
  size_t pos = 0;
  // The <= gives a trailing separator one more pass: for a two-character key of "A" and a
  // backslash, pos reaches 2, the part is empty and the name is refused.
  while (pos <= key.size()) {
    size_t end = key.find(L'\\', pos);
    if (end == std::wstring::npos) end = key.size();
    std::wstring part = key.substr(pos, end - pos);
    // Refusing a leading dot keeps ".." from climbing out of the root and keeps a subkey's folder
    // from taking the name of the ".values" file.
    if (part.empty() || part[0] == L'.') return false;
    if (part.find(L'/') != std::wstring::npos || part.find(L'\0') != std::wstring::npos)
      return false;
    pos = end + 1;
  }
  return true;
}

std::string RegRootFolder(RegRoot root) {
  if (root == RegRoot::LocalMachine) {
    std::string over = Env("QELAT_REGISTRY_MACHINE");
    return over.empty() ? std::string("/etc/QelATConvert/registry") : over;
  }
  std::string over = Env("QELAT_REGISTRY_USER");
  if (!over.empty()) return over;
  std::string config = Env("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored in favour of HOME. If that is no use either, the empty
  // result makes KeyFolder refuse every key under this root.
  if (config.empty() || config[0] != '/') {
    std::string home = Env("HOME");
    if (home.empty() || home == "/") return std::string();  // never a key file at the root
    config = home + "/.config";
  }
  return config + "/QelATConvert/registry";
}

bool RegGetString(RegRoot root, const std::wstring& key, const std::wstring& name,
                  std::wstring& value) {
  ValueMap values;
  if (!ReadKey(root, key, values)) return false;
  auto it = values.find(Fold(name));
  // A value of the other type counts as missing, and the caller's variable is left untouched.
  if (it == values.end() || it->second.isDword) return false;
  value = it->second.text;
  return true;
}

bool RegGetDword(RegRoot root, const std::wstring& key, const std::wstring& name, uint32_t& value) {
  ValueMap values;
  if (!ReadKey(root, key, values)) return false;
  auto it = values.find(Fold(name));
  if (it == values.end() || !it->second.isDword) return false;
  value = it->second.dword;
  return true;
}

bool RegSetString(RegRoot root, const std::wstring& key, const std::wstring& name,
                  const std::wstring& value) {
  RegValue v;
  v.name = name;
  v.text = value;
  return WriteValue(root, key, v);
}

bool RegSetDword(RegRoot root, const std::wstring& key, const std::wstring& name, uint32_t value) {
  RegValue v;
  v.name = name;
  v.isDword = true;
  v.dword = value;
  return WriteValue(root, key, v);
}

bool RegSetValues(RegRoot root, const std::wstring& key,
                  const std::vector<RegValueChange>& changes) {
  auto folder = KeyFolder(root, key);
  if (!folder) return false;
  bool onlyDeletes = true;
  // An empty list also counts as only deletes, so it creates neither folder nor file.
  for (const auto& c : changes) onlyDeletes = onlyDeletes && c.kind == RegValueChange::Kind::Delete;
  if (onlyDeletes) {
    struct stat st {};
    // A key without a folder has no values, so the deletes are already fulfilled.
    if (::stat(folder->c_str(), &st) != 0) return true;
  } else if (!platform::MakeDirectories(*folder, 0700)) {
    return false;
  }
  return platform::UpdateSettingsFile(
      *folder + "/" + kValuesFile,
      [&](const std::string& current, bool, std::string& out) {
        ValueMap values = Parse(current);
        bool changed = false;
        // Changes apply in list order, so the last one for a name wins. Deleting "Width" and then
        // setting "WIDTH" stores the new spelling, because the old slot is gone by then.
        for (const auto& c : changes) {
          if (c.kind == RegValueChange::Kind::Delete) {
            // The erase must stand before the ||: the other way round, once changed is true, later
            // deletes would be short-circuited away.
            changed = values.erase(Fold(c.name)) > 0 || changed;
            continue;
          }
          auto& slot = values[Fold(c.name)];
          RegValue v;
          v.name = slot.name.empty() ? c.name : slot.name;
          v.isDword = c.kind == RegValueChange::Kind::Dword;
          v.text = c.text;
          v.dword = c.dword;
          slot = v;
          // Setting a value counts as a change even when it equals the stored one.
          changed = true;
        }
        if (!changed) return false;
        out = Serialize(values);
        return true;
      },
      /*createIfMissing=*/!onlyDeletes);
}

bool RegDeleteValue(RegRoot root, const std::wstring& key, const std::wstring& name) {
  auto folder = KeyFolder(root, key);
  if (!folder) return false;
  struct stat st {};
  if (::stat(folder->c_str(), &st) != 0) return true;
  // The file is not created for a delete, and when the name is not found the callback returns
  // before producing any output.
  return platform::UpdateSettingsFile(
      *folder + "/" + kValuesFile,
      [&](const std::string& current, bool, std::string& out) {
        ValueMap values = Parse(current);
        if (values.erase(Fold(name)) == 0) return false;
        out = Serialize(values);
        return true;
      },
      /*createIfMissing=*/false);
}
