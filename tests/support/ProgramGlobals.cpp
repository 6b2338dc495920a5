// The process-wide objects the program defines beside its entry point, for the test programs:
// the update object is built without settling a machine id, so no test touches the user's
// stored values before its own set-up.
#include "online/StatsReporter.h"
#include "online/Update.h"

CUpdate g_update{CUpdate::NoMachineId{}};
CStatsReporter g_stats;
