#pragma once
// The store SDK's five operations, bound from "libkqsdk2.so" beside this library on first use.
// A missing library or export makes that operation fail (nonzero), as a failing SDK would.
#include "platform/kqsdk2/kqsdk2.h"

namespace kq {

struct StoreSdk {
  int (*initialize)(const char* settings, KQSDK2_Callback onLoginState, KQSDK2_Callback onLogout);
  int (*shutdown)();
  int (*getLoginStatus)(char* buffer, int size);
  int (*login)(int loginParam);
  int (*logout)();
};

const StoreSdk& GetStoreSdk();
// Tests put a recording fake in place of the library (null restores the library).
void SetStoreSdkForTesting(const StoreSdk* sdk);

}  // namespace kq
