#pragma once
// Whole-file reads and locked, atomic whole-file replacement, shared by the registry store
// and the profile functions. A writer holds an exclusive flock on the current file while it
// reads, changes and renames a fully written temporary file over it, so concurrent writers
// (threads or processes) never lose each other's changes and readers see old or new, never
// a half-written file.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

namespace platform {

constexpr uint64_t kNoSizeLimit = std::numeric_limits<uint64_t>::max();

// Reads the whole file into out. False when it is missing or unreadable, or holds more than
// maxBytes: such a file is not read at all (its size is looked at first, and a file that grows
// meanwhile is read no further than the limit), and *refusedSize gets the size found (else 0).
bool ReadWholeFile(const std::string& path, std::string& out, uint64_t maxBytes = kNoSizeLimit,
                   uint64_t* refusedSize = nullptr);

// The largest settings file (an INI profile, a registry key's values) that is read or
// rewritten: real ones hold a few kilobytes. A larger one reads as missing, so every value takes
// its default, and is never rewritten (a write to it fails), so nothing in it is lost unread.
constexpr uint64_t kMaxSettingsFileBytes = uint64_t{1} << 20;
// ReadWholeFile of a settings file: false for one larger than kMaxSettingsFileBytes, which is
// reported.
bool ReadSettingsFile(const std::string& path, std::string& out);
// Where settings files refused for their size are reported (the program logs them): the path
// and the size found. None by default; set once at start-up, before other threads read settings.
using OversizedFileReport = void (*)(const std::string& path, uint64_t size);
void SetOversizedSettingsFileReport(OversizedFileReport report);

// Decides the file's new content. current is the file's content ("" when it did not exist).
// Return false to leave the file untouched.
using FileUpdate =
    std::function<bool(const std::string& current, bool existed, std::string& replacement)>;

// Runs update under an exclusive lock and replaces the file with its result. When the file is
// missing it is created (mode newFileMode) only if createIfMissing; otherwise the call returns
// true without calling update. The containing folder must exist. False on any I/O failure.
bool UpdateFileLocked(const std::string& path, const FileUpdate& update,
                      bool createIfMissing = true, mode_t newFileMode = 0600);
// UpdateFileLocked of a settings file (mode 0600 when created): false, the file left as it is
// and reported, when it is larger than kMaxSettingsFileBytes.
bool UpdateSettingsFile(const std::string& path, const FileUpdate& update,
                        bool createIfMissing = true);

// Appends the bytes with one write to the file opened for appending (created 0600 when
// missing), so a line from one writer never mixes with another's. False on failure.
bool AppendToFile(const std::string& path, const std::string& bytes);

// Creates the folder and any missing parents with the given mode. True when it exists as a folder.
bool MakeDirectories(const std::string& path, mode_t mode = 0700);

// A temporary file beside path (same folder, so a rename onto path is atomic): its name is
// "." + up to 64 bytes of path's name + ".tmp" + six random characters. The file is created
// exclusively with mode 0600 and held under an exclusive flock while its writer lives, so the
// sweep below can tell a writer's file from a dead one's. The open descriptor, or -1 (errno
// set); tempPath receives the name.
int CreateTempBeside(const std::string& path, std::string& tempPath);

// Whether a file name has the form CreateTempBeside gives.
bool IsTempFileName(const std::string& name);

// Removes the temporary files (as named above) that a killed writer left in the folder (and its
// subfolders when recursive): those no process holds locked and that are older than a few
// seconds. Symbolic links are never followed. The number removed.
int SweepStaleTempFiles(const std::string& folder, bool recursive);

// Removes the regular files and symbolic links (never followed) of the folder, and of its
// subfolders when recursive, whose names `which` accepts; folders stay. The number removed.
int RemoveFilesIn(const std::string& folder, bool recursive,
                  const std::function<bool(const std::string& name)>& which);

}  // namespace platform
