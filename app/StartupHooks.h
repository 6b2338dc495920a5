#pragma once
// Start-up and shutdown steps whose work belongs to other parts of the program (usage
// statistics, the background update). The start-up road calls them at their place.

// The statistics reporter's context: host, product ids, OS name, channel code, installed
// version, machine id, bitness. Both start-up roads call it after the edition's configuration.
void SetUpStatistics();
// "/uninstall": the one synchronous statistics event of type 2 (libcurl is started before).
void SendUninstallStatistics();
// After the message loop, before libcurl and the statistics are cleaned up: ends the update
// thread (its timed wait) and starts a downloaded, verified installer when one was marked.
void EndUpdateThread();
// Last: the statistics reporter's own clean-up.
void ShutDownStatistics();
