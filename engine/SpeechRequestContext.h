#pragma once
// What every speech-host request carries besides its own fields: the signing key and the
// identity of this installation. Captured once when the engine is built.
#include <string>

struct SpeechRequestContext {
  std::string signingKey;  // raw key bytes for the HMAC-SHA256 request signature ("SK2")
  std::string adId;
  std::string partnerId;  // store-edition channel code
  std::string machineId;  // the 16-character machine id
  std::string version;    // GetAppVersion
};

// The parts of the identity that are settled above the engine (the update object's machine id,
// the store edition's channel code, the ad id). Start-up sets them before the main window and
// its engine are built; engines built earlier send them empty.
void SetSpeechRequestIdentity(const std::string& adId, const std::string& partnerId,
                              const std::string& machineId);

// Signing key, version and the identity set above, as UTF-8 texts.
SpeechRequestContext LoadSpeechRequestContext();

// The signed-in account's name (UTF-8), read anew for each request; empty when signed out.
std::string CurrentAccountNameForRequests();
