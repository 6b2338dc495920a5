// Public interface of the channel-login library (libKQ.so): the store edition's sign-in through
// the store SDK. The main program loads the library by path and binds these exports by name.
#pragma once

// The main program's side: the store application's ids and key, and token-service errors.
// The object must stay alive while the library is in use (until KQ_Uninit returns).
class IKQCallback {
 public:
  virtual const char* GetAppId() = 0;
  virtual const char* GetMchId() = 0;
  // The request-signing RSA private key: the Base64 body of the DER key on one line.
  virtual const char* GetPrivateKey() = 0;
  virtual void OnError(const char* message, int code) = 0;

 protected:
  ~IKQCallback() = default;
};

#if defined(KQ_BUILDING_LIBRARY)
#define KQ_API extern "C" __attribute__((visibility("default")))
#else
#define KQ_API extern "C"
#endif

KQ_API void KQ_Init(IKQCallback* callback, int loginParam);
KQ_API bool KQ_Login();
KQ_API bool KQ_IsLogin();
KQ_API bool KQ_Logout();
KQ_API const char* KQ_GetUserId();
KQ_API const char* KQ_GetUserName();
KQ_API const char* KQ_GetToken(bool refresh);
KQ_API void KQ_Uninit();
