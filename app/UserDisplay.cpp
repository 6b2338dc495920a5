/*
 * Stateless helpers that turn measured widths into 96-DPI sizes and build the nickname's shortened
 * text and markup.
 */
#include "app/UserDisplay.h"

#include "platform/ui/PaintManager.h"
#include "platform/ui/TextMarkup.h"

int TextWidthAt96Dpi(CPaintManagerUI& pm, const std::wstring& text) {
  const int scale = pm.GetScale() > 0 ? pm.GetScale() : 100;
  return pm.MeasureText(5, text).cx * 100 / scale;
}

std::wstring ElideToWidth(const std::wstring& text, int width, float room) {
  if (width <= 100) return text;
  // A 20-character text 180 wide with room 90 keeps 90 / 180 * 20 = 10 characters; the dots come
  // on top.
  const size_t n =
      static_cast<size_t>(room / static_cast<float>(width) * static_cast<float>(text.size()));
  return text.substr(0, n) + L"...";
}

int NicknameAreaWidth(int measured, int scale, int endMargin) {
  if (scale <= 0) scale = 100;
  int width = measured > 0 ? measured + 44 : 100;
  // Measured 100 at scale 200: 144 * 1.2 gives 172, halved to 86, plus the default margin 22 makes
  // 108.
  if (scale == 200) width = static_cast<int>(width * 1.2);
  return width * 100 / scale + endMargin;
}

const wchar_t* LoginTypeIconSource(int loginType) {
  switch (loginType) {
    case 2:
      return L"'32,0,48,16'";
    case 3:
      return L"'16,0,32,16'";
    default:
      return L"'48,0,64,16'";
  }
}

std::wstring NicknameMarkup(const std::wstring& nickName) {
  return L"{f 5}" + EscapeTextMarkup(nickName) + L"{/f}{x 6}{i images/arrow.png}";
}
