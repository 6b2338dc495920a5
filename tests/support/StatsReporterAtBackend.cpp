/*
 * Gives the reporter the back end's HTTPS address, converted from UTF-8, and fixed application,
 * API and system values.
 */
#include "support/StatsReporterAtBackend.h"

#include "platform/text.h"

namespace testsupport {

void PointStatsReporterAt(CStatsReporter& reporter, const BackendServer& server) {
  reporter.SetHost(text::FromUtf8(server.HttpsUrl()));
  reporter.AppId = 53;
  reporter.AppApiId = 61;
  reporter.OsBit = 64;
}

}  // namespace testsupport
