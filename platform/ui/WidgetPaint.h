#pragma once
// Painting of skin images and control backgrounds onto a cairo context.
#include <string>

#include "platform/ui/UIDefs.h"

typedef struct _cairo cairo_t;
typedef struct _GtkWidget GtkWidget;
class CPaintManagerUI;
class CControlUI;

// Draws an image string into area (control-local coordinates): source part, dest, nine-slice.
void PaintImageString(CPaintManagerUI* manager, cairo_t* cr, const std::wstring& imageText,
                      RECT area);
// The name of an image's twice-size drawing: "button/close.png" gives "button/close@2x.png".
std::wstring HiDpiImageName(const std::wstring& name);
void PaintControlBackground(CControlUI* control, cairo_t* cr, int width, int height);

// A GtkFixed whose size is only its size request, never its children's extent.
GtkWidget* NewLayoutFixed();
// Sets a widget's accessible name when it differs from the one it has.
void SetAccessibleName(GtkWidget* widget, const std::wstring& name);
