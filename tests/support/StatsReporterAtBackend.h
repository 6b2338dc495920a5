#pragma once
// Sets a statistics reporter up as start-up sets it up (application 53, its API 61, a 64-bit
// system), sending to the stand-in back end's statistics host.
#include "online/StatsReporter.h"
#include "support/BackendServer.h"

namespace testsupport {

void PointStatsReporterAt(CStatsReporter& reporter, const BackendServer& server);

}  // namespace testsupport
