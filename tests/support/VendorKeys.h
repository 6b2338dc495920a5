#pragma once
// The service-key globals set to the keys the stand-in back end checks, as the language data
// would set them.
#include "common/Base64.h"
#include "common/ServiceKeys.h"
#include "support/BackendServer.h"

inline void UseBackendServiceKeys() {
  using testsupport::BackendServer;
  g_speechAppId = Base64DecodeString(BackendServer::ServiceKey("AAI"));
  g_speechApiKey = Base64DecodeString(BackendServer::ServiceKey("AAK"));
  g_speechSecretKey = Base64DecodeString(BackendServer::ServiceKey("ASK"));
  g_storageAccessKey = Base64DecodeString(BackendServer::ServiceKey("YAK"));
  g_storageSecretKey = Base64DecodeString(BackendServer::ServiceKey("YSK"));
  g_speechSignKey = Base64DecodeString(BackendServer::ServiceKey("MYSK"));
}
