#pragma once
// Builds the language data file: parses the readable UTF-8 source, encodes each stream as
// NUL-terminated UTF-16LE "key=value" entries, scrambles them and writes an OLE compound file.
//
// Source format: "[Stream]" starts a stream ("Text", "Message"); "key=value" lines follow; blank
// lines and lines starting with "#" are skipped. The key is everything before the first "=",
// the value everything after it. In values, "\n", "\t" and "\\" stand for a line feed, a tab
// and a backslash.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace langpack {

struct Entry {
  std::string key;    // UTF-8
  std::string value;  // UTF-8
};

using Streams = std::map<std::string, std::vector<Entry>>;

bool ParseSource(std::string_view utf8, Streams& streams, std::string& error);
// "KEY=value" lines (the service keys); values are kept as they stand.
bool ParseKeyFile(std::string_view utf8, std::vector<Entry>& entries, std::string& error);

// UTF-16LE entries, each NUL-terminated, plus the closing empty entry; not scrambled.
std::string EncodeStream(const std::vector<Entry>& entries);

// Writes the streams' bytes as they are into a compound file at `path` (replaced whole).
bool WriteCompoundFile(const std::string& path, const std::map<std::string, std::string>& streams,
                       std::string& error);

// Encodes and scrambles every stream and writes the file. The file is left untouched when its
// content would not change; `secret` makes it readable by its owner only.
bool PackLanguageFile(const std::string& path, const Streams& streams, uint16_t key, bool secret,
                      std::string& error);

}  // namespace langpack
