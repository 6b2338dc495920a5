/*
 * Draws a GTK window into an in-memory image of its allocated size and writes that out as a PNG.
 */
#include "support/WindowScreenshot.h"

#include <cairo.h>
#include <sys/stat.h>

namespace testsupport {

bool SaveWindowScreenshot(GtkWidget* window, const std::string& file) {
  const std::string folder = TEST_BINARY_DIR "/screenshots";
  // The result is ignored because an existing folder also makes this fail; a folder that is really
  // missing shows up as a failed write.
  mkdir(folder.c_str(), 0755);
  const int w = gtk_widget_get_allocated_width(window), h = gtk_widget_get_allocated_height(window);
  if (w <= 0 || h <= 0) return false;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  gtk_widget_draw(window, cr);
  cairo_destroy(cr);
  const bool written =
      cairo_surface_write_to_png(surface, (folder + "/" + file).c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return written;
}

}  // namespace testsupport
