#pragma once
// The SMS button's countdown after a code was requested: 120, 119 ... 1 seconds, then the
// button asks for a new code.
#include <string>

class CCaptchaCountdown {
 public:
  static constexpr int kSeconds = 120;

  void Start() { m_left = kSeconds; }
  bool IsRunning() const { return m_left > 0; }
  // One second's tick: the button's text; finished is set on the tick that ends the countdown.
  std::wstring Tick(bool& finished);

 private:
  int m_left = 0;
};
