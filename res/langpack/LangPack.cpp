#include "res/langpack/LangPack.h"

#include <gsf/gsf.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>

#include "common/LangScramble.h"
#include "platform/text.h"

namespace langpack {
namespace {

std::string_view TrimLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return line;
}

std::vector<std::string_view> Lines(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<std::string_view> lines;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(TrimLineEnd(text.substr(pos, end - pos)));
    pos = end + 1;
  }
  return lines;
}

bool IsBlankOrComment(std::string_view line) {
  size_t first = line.find_first_not_of(" \t");
  return first == std::string_view::npos || line[first] == '#';
}

std::string Unescape(std::string_view value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      char next = value[i + 1];
      if (next == 'n' || next == 't' || next == '\\') {
        out += next == 'n' ? '\n' : next == 't' ? '\t' : '\\';
        ++i;
        continue;
      }
    }
    out += value[i];
  }
  return out;
}

bool SplitEntry(std::string_view line, Entry& entry) {
  size_t eq = line.find('=');
  if (eq == std::string_view::npos || eq == 0) return false;
  std::string_view key = line.substr(0, eq);
  if (key.find_first_of(" \t") != std::string_view::npos) return false;
  entry.key = std::string(key);
  entry.value = std::string(line.substr(eq + 1));
  return true;
}

void InitGsf() {
  static std::once_flag once;
  std::call_once(once, [] { gsf_init(); });
}

bool ReadFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

bool ParseSource(std::string_view utf8, Streams& streams, std::string& error) {
  std::string current;
  int number = 0;
  for (std::string_view line : Lines(utf8)) {
    ++number;
    if (IsBlankOrComment(line)) continue;
    if (line.front() == '[' && line.back() == ']' && line.size() > 2) {
      current = std::string(line.substr(1, line.size() - 2));
      streams[current];
      continue;
    }
    Entry entry;
    if (current.empty() || !SplitEntry(line, entry)) {
      error = "line " + std::to_string(number) +
              (current.empty() ? ": entry before any [Stream] line" : ": expected key=value");
      return false;
    }
    entry.value = Unescape(entry.value);
    streams[current].push_back(std::move(entry));
  }
  return true;
}

bool ParseKeyFile(std::string_view utf8, std::vector<Entry>& entries, std::string& error) {
  int number = 0;
  for (std::string_view line : Lines(utf8)) {
    ++number;
    if (IsBlankOrComment(line)) continue;
    Entry entry;
    if (!SplitEntry(line, entry)) {
      error = "line " + std::to_string(number) + ": expected KEY=value";  // never echo a value
      return false;
    }
    entries.push_back(std::move(entry));
  }
  return true;
}

std::string EncodeStream(const std::vector<Entry>& entries) {
  std::string bytes;
  for (const Entry& e : entries) {
    bytes += text::ToUtf16LE(text::FromUtf8(e.key + "=" + e.value));
    bytes.append(2, '\0');
  }
  bytes.append(2, '\0');
  return bytes;
}

bool WriteCompoundFile(const std::string& path, const std::map<std::string, std::string>& streams,
                       std::string& error) {
  InitGsf();
  GError* gerror = nullptr;
  GsfOutput* sink = gsf_output_stdio_new(path.c_str(), &gerror);
  if (!sink) {
    error = "cannot create " + path + (gerror ? std::string(": ") + gerror->message : "");
    if (gerror) g_error_free(gerror);
    return false;
  }
  GsfOutfile* storage = gsf_outfile_msole_new(sink);
  g_object_unref(sink);
  bool ok = true;
  for (const auto& [name, bytes] : streams) {
    GsfOutput* child = gsf_outfile_new_child(storage, name.c_str(), FALSE);
    if (!child) {
      ok = false;
      continue;
    }
    if (!bytes.empty() &&
        !gsf_output_write(child, bytes.size(), reinterpret_cast<const guint8*>(bytes.data())))
      ok = false;
    if (!gsf_output_close(child)) ok = false;
    g_object_unref(child);
  }
  if (!gsf_output_close(GSF_OUTPUT(storage))) ok = false;
  g_object_unref(storage);
  if (!ok) error = "cannot write " + path;
  return ok;
}

bool PackLanguageFile(const std::string& path, const Streams& streams, uint16_t key, bool secret,
                      std::string& error) {
  std::map<std::string, std::string> encoded;
  for (const auto& [name, entries] : streams) {
    std::string bytes = EncodeStream(entries);
    ScrambleLangWords(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size(), key);
    encoded[name] = std::move(bytes);
  }
  const std::string fresh = path + ".new";
  if (!WriteCompoundFile(fresh, encoded, error)) {
    std::remove(fresh.c_str());
    return false;
  }
  ::chmod(fresh.c_str(), secret ? 0600 : 0644);
  std::string before, after;
  struct stat st {};
  bool sameMode = ::stat(path.c_str(), &st) == 0 && (st.st_mode & 0777) == (secret ? 0600u : 0644u);
  if (sameMode && ReadFile(path, before) && ReadFile(fresh, after) && before == after) {
    std::remove(fresh.c_str());
    return true;
  }
  if (std::rename(fresh.c_str(), path.c_str()) != 0) {
    std::remove(fresh.c_str());
    error = "cannot replace " + path;
    return false;
  }
  return true;
}

}  // namespace langpack
