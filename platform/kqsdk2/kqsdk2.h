#pragma once
// The store SDK's five operations as the channel-login library binds them. Each returns 0 on
// success. The names stand for the SDK's export ordinals 1 to 5.
#ifdef __cplusplus
extern "C" {
#endif

typedef void (*KQSDK2_Callback)(const char* text);

// 1: initialise with the UTF-8 settings JSON ("appid", "key", "mchId"); the SDK reports sign-in
// changes through the two callbacks (status text; the sign-out callback ignores its argument).
int KQSDK2_Initialize(const char* settings, KQSDK2_Callback onLoginState, KQSDK2_Callback onLogout);
// 2: shut down.
int KQSDK2_Shutdown(void);
// 3: the sign-in status as a NUL-ended JSON text in the buffer:
//    {"loginInfo":{"loginstatus":<bool>,"token":"<text>"}}
int KQSDK2_GetLoginStatus(char* buffer, int size);
// 4: sign in; when a user is signed in, the login-state callback has run before this returns.
int KQSDK2_Login(int loginParam);
// 5: sign out; the sign-out callback has run before this returns.
int KQSDK2_Logout(void);

#ifdef __cplusplus
}
#endif
