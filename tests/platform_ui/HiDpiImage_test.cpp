// Skin images at 200 %: the twice-size drawing is used when the skin has one.
#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include "platform/ui/PaintManager.h"
#include "platform/ui/WidgetPaint.h"
#include "support/ScratchFolder.h"

namespace {

// Left half in one colour, right half in another.
void SavePng(const std::string& path, int w, int h, guint32 left, guint32 right) {
  GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, w, h);
  gdk_pixbuf_fill(p, left);
  GdkPixbuf* half = gdk_pixbuf_new_subpixbuf(p, w / 2, 0, w / 2, h);
  gdk_pixbuf_fill(half, right);
  g_object_unref(half);
  ASSERT_TRUE(gdk_pixbuf_save(p, path.c_str(), "png", nullptr, nullptr));
  g_object_unref(p);
}

// The colour painted at (x, y) of a 40x40 area, as 0xRRGGBB.
unsigned PaintedAt(CPaintManagerUI& pm, const std::wstring& image, int x, int y) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 40, 40);
  cairo_t* cr = cairo_create(surface);
  PaintImageString(&pm, cr, image, RECT{0, 0, 40, 40});
  cairo_surface_flush(surface);
  auto* row = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface) +
                                          y * cairo_image_surface_get_stride(surface));
  unsigned colour = row[x] & 0xFFFFFF;
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return colour;
}

TEST(HiDpiImage, TwiceSizeDrawingFromOneHundredFiftyPerCent) {
  EXPECT_EQ(HiDpiImageName(L"button/btn_close.png"), L"button/btn_close@2x.png");
  EXPECT_EQ(HiDpiImageName(L"../default/gif/audio_scan.png"), L"../default/gif/audio_scan@2x.png");
  EXPECT_EQ(HiDpiImageName(L"dir.v1/noext"), L"dir.v1/noext@2x");

  ScratchFolder skin;
  // A strip of two 10x10 frames (red, green); its 2x drawing has blue and white 20x20 frames.
  SavePng(skin.file("strip.png"), 20, 10, 0xFF0000FF, 0x00FF00FF);
  SavePng(skin.file("strip@2x.png"), 40, 20, 0x0000FFFF, 0xFFFFFFFF);
  SavePng(skin.file("plain.png"), 10, 10, 0x00FF00FF, 0x00FF00FF);  // no 2x drawing
  std::wstring savedPath = CPaintManagerUI::GetResourcePath();
  auto savedZip = CPaintManagerUI::GetResourceZip();
  CPaintManagerUI::SetResourceZip(nullptr, 0);
  CPaintManagerUI::SetResourcePath(skin.wpath() + L"/");

  {
    CPaintManagerUI pm;
    CPaintManagerUI::SetAllDPI(96);
    EXPECT_EQ(PaintedAt(pm, L"file='strip.png' source='0,0,10,10'", 20, 20), 0xFF0000u);
    EXPECT_EQ(PaintedAt(pm, L"file='strip.png' source='10,0,20,10'", 20, 20), 0x00FF00u);
  }
  {
    CPaintManagerUI pm;
    CPaintManagerUI::SetAllDPI(192);
    EXPECT_EQ(PaintedAt(pm, L"file='strip.png' source='0,0,10,10'", 20, 20), 0x0000FFu);
    // Sources are written in 1x pixels: the second frame is the 2x drawing's right half.
    EXPECT_EQ(PaintedAt(pm, L"file='strip.png' source='10,0,20,10'", 20, 20), 0xFFFFFFu);
    EXPECT_EQ(PaintedAt(pm, L"plain.png", 20, 20), 0x00FF00u);
  }
  CPaintManagerUI::SetAllDPI(96);
  CPaintManagerUI::SetResourcePath(savedPath);
  CPaintManagerUI::SetResourceZip(savedZip);
}

}  // namespace
