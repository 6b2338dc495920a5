#pragma once
// Saving a file the user keeps so that it is whole or absent: the bytes go to a temporary file
// in the same folder, which is flushed, closed and then renamed over the target. A failed
// write, flush or close leaves the target as it was and no temporary file behind.
#include <string>

// Writes bytes as path. A file that exists keeps its permission bits; a new one gets 0644
// before the umask. 0 on success, else the errno of the step that failed.
int WriteWholeFile(const std::wstring& path, const std::string& bytes);
