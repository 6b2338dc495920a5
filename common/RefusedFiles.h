#pragma once
// Files refused unread for their size (a settings file, the service configuration, the toolbox
// list) are named in the log, each once a run: one that is read again and again stays refused
// without filling the log.
#include <cstdint>
#include <string>

void LogRefusedFile(const std::wstring& path, uint64_t size, uint64_t limit);
// The log was emptied (the day's first start deletes it): names this run's refused files in it
// again.
void LogRefusedFilesAgain();
// From now on the settings files that the profile and registry readers refuse go to the log too.
void LogRefusedSettingsFiles();
