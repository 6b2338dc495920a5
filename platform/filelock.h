#pragma once
// Whole-file reads and locked, atomic whole-file replacement, shared by the registry store
// and the profile functions. A writer holds an exclusive flock on the current file while it
// reads, changes and renames a fully written temporary file over it, so concurrent writers
// (threads or processes) never lose each other's changes and readers see old or new, never
// a half-written file.
#include <sys/types.h>

#include <functional>
#include <string>

namespace platform {

// Reads the whole file into out. False when it is missing or unreadable.
bool ReadWholeFile(const std::string& path, std::string& out);

// Decides the file's new content. current is the file's content ("" when it did not exist).
// Return false to leave the file untouched.
using FileUpdate =
    std::function<bool(const std::string& current, bool existed, std::string& replacement)>;

// Runs update under an exclusive lock and replaces the file with its result. When the file is
// missing it is created (mode newFileMode) only if createIfMissing; otherwise the call returns
// true without calling update. The containing folder must exist. False on any I/O failure.
bool UpdateFileLocked(const std::string& path, const FileUpdate& update,
                      bool createIfMissing = true, mode_t newFileMode = 0600);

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
