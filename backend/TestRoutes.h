#pragma once
// Test-only routes over the request log: read and clear it, queue scripted replies.
//   GET  /test/requests[?path=P]   the log as a JSON array (only P's entries when given)
//   POST /test/requests/clear
//   POST /test/replies?path=P      the raw body answers the next request for P
#include "backend/RequestLog.h"
#include "backend/Routes.h"

namespace backend {

void RegisterTestRoutes(Routes& routes, RequestLog& log);

}  // namespace backend
