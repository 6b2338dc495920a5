// The sign-in page's hand-over text, read for either page on any bytes: without a fault, and an
// accepted hand-over always names a printable ASCII account.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "online/SignInHandOver.h"
#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::wstring text = text::FromUtf8(std::string(reinterpret_cast<const char*>(data), size));
  for (SignInPage page : {SignInPage::QQ, SignInPage::WeChat}) {
    SignInHandOver out;
    if (ParseSignInHandOver(text, page, out) != HandOverResult::Accepted) continue;
    if (out.account.empty()) std::abort();
    for (wchar_t c : out.account)
      if (c < 0x20 || c > 0x7E) std::abort();
    if (out.loginType != (page == SignInPage::QQ ? 2 : 3)) std::abort();
  }
  return 0;
}
