// A button whose text is markup draws the markup's images after its text (needs a display).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "platform/ui/UIlib.h"
#include "support/LoopWaits.h"
#include "tests/platform_ui/support/SkinFixture.h"

namespace {

// A 120 by 40 window filled by one button. The text under test is pasted into the skin XML as it
// stands, so it must not hold characters that XML reserves.
class ButtonFrame : public WindowImplBase {
 public:
  explicit ButtonFrame(std::wstring text) : text_(std::move(text)) {}
  LPCTSTR GetWindowClassName() const override { return L"ButtonMarkupTest"; }
  CDuiString GetSkinFolder() override { return L""; }
  CDuiString GetSkinFile() override {
    return L"<Window size=\"120,40\"><HorizontalLayout bkcolor=\"#FF2578EB\">"
           L"<Button name=\"b\" showhtml=\"true\" textcolor=\"#FFFFFFFF\" text=\"" +
           text_ + L"\"/></HorizontalLayout></Window>";
  }

 private:
  std::wstring text_;
};

// Pixels of the button that differ from its blue background.
int MarkedPixels(const std::wstring& text) {
  ButtonFrame frame(text);
  // -1 stands for a window that could not be created or drawn. It fails all three expectations of
  // the test, which want exactly 0 or more than 4.
  if (!frame.Create(nullptr, L"", UI_WNDSTYLE_DIALOG, 0)) return -1;
  GtkWidget* window = frame.GetGtkWindow();
  if (!PumpMessagesUntil([&] { return gtk_widget_get_mapped(window); },
                         testsupport::kStateWaitMs) ||
      !testsupport::PumpUntilDrawn(window)) {
    frame.DestroyWindow();
    return -1;
  }
  const int w = gtk_widget_get_allocated_width(window), h = gtk_widget_get_allocated_height(window);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(surface);
  gtk_widget_draw(window, cr);
  cairo_destroy(cr);
  // Cairo must finish pending drawing before the pixel memory is read directly.
  cairo_surface_flush(surface);
  int marked = 0;
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface) +
                                            y * cairo_image_surface_get_stride(surface));
    // RGB24 leaves the top byte unused, so only the low 24 bits are compared.
    for (int x = 0; x < w; ++x)
      if ((row[x] & 0xFFFFFF) != 0x2578EB) ++marked;
  }
  cairo_surface_destroy(surface);
  frame.DestroyWindow();
  return marked;
}

TEST(ButtonMarkup, ImagesOfTheMarkupAreDrawnAfterTheText) {
  if (!CPaintManagerUI::InitToolkit()) GTEST_SKIP() << "no display";
  InitMessageLayer();
  ASSERT_TRUE(UsePackedSkin());
  // The spacer alone marks nothing, so the marks in the third check can only come from the image.
  EXPECT_EQ(MarkedPixels(L"{x 6}"), 0);
  EXPECT_GT(MarkedPixels(L"ab"), 4);
  EXPECT_GT(MarkedPixels(L"{x 6}{i images/arrow.png}"), 4);
}

}  // namespace
