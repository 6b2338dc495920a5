// Native widgets of the controls: creation, state sync, placement and painting.
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/text.h"
#include "platform/ui/AccessibleAction.h"
#include "platform/ui/Containers.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ImageString.h"
#include "platform/ui/ListControls.h"
#include "platform/ui/PaintManager.h"
#include "platform/ui/TextMarkup.h"
#include "platform/ui/WidgetPaint.h"
#include "platform/ui/WrapPieces.h"
#include "platform/ui/WrapPiecesView.h"

namespace {

// Splits 0xAARRGGBB into cairo's 0 to 1 components. An alpha byte of 0 is read as opaque, so
// 0x00FF0000 paints solid red; a caller for which 0 means "no colour" has to test that before
// calling.
void SetColour(cairo_t* cr, DWORD c) {
  double a = ((c >> 24) & 0xFF) / 255.0;
  if (a == 0) a = 1;
  cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                        (c & 0xFF) / 255.0, a);
}

// Gives the "#RRGGBB" form used in Pango markup and drops the alpha: 0x80336699 becomes "#336699".
std::string ColourText(DWORD c) {
  char buf[16];
  snprintf(buf, sizeof buf, "#%06X", unsigned(c & 0xFFFFFF));
  return buf;
}

void DrawImagePart(cairo_t* cr, GdkPixbuf* pixbuf, RECT src, RECT dst) {
  // Empty parts are normal here, as a nine-slice with a zero corner produces them. Leaving early
  // also avoids a division by zero and a zero scale, which would put the cairo context into an
  // error state.
  if (src.Width() <= 0 || src.Height() <= 0 || dst.Width() <= 0 || dst.Height() <= 0) return;
  cairo_save(cr);
  // cairo_paint covers the whole clip region, so without this clip the pixels around src would
  // spill outside dst.
  cairo_rectangle(cr, dst.left, dst.top, dst.Width(), dst.Height());
  cairo_clip(cr);
  cairo_translate(cr, dst.left, dst.top);
  // After the move to dst, one unit equals one source pixel. With src 10 wide and dst 30 wide the
  // scale is 3, and the offset by -src.left below puts the first source pixel exactly on dst.left.
  cairo_scale(cr, double(dst.Width()) / src.Width(), double(dst.Height()) / src.Height());
  gdk_cairo_set_source_pixbuf(cr, pixbuf, -src.left, -src.top);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_restore(cr);
}

gboolean OnDrawBackground(GtkWidget* widget, cairo_t* cr, gpointer data) {
  auto* control = static_cast<CControlUI*>(data);
  PaintControlBackground(control, cr, gtk_widget_get_allocated_width(widget),
                         gtk_widget_get_allocated_height(widget));
  // FALSE lets the widget's own drawing continue, so text and children appear on top of the
  // background.
  return FALSE;
}

// Clears the pointer kept in slot when GTK destroys the widget, for instance along with its
// parent. The slot must outlive the widget or the handler must be disconnected first, as Unrealize
// does for m_widget.
void OnWidgetDestroyed(GtkWidget*, gpointer slot) { *static_cast<GtkWidget**>(slot) = nullptr; }

// A hushed control's tooltip is not shown: the toolkit's own answer is not asked for. (The
// widget itself is left alone, which matters while a window holds the pointer.)
gboolean OnQueryToolTip(GtkWidget* widget, gint, gint, gboolean, GtkTooltip*, gpointer data) {
  // This handler runs before GtkWidget's default one, which answers from the tooltip text;
  // stopping the emission keeps that default from running.
  if (static_cast<CControlUI*>(data)->IsToolTipHushed())
    g_signal_stop_emission_by_name(widget, "query-tooltip");
  return FALSE;
}

// A fixed container whose wanted size is only what it is told (gtk_widget_set_size_request),
// never the extent of its children: a page sliding in from outside must not grow the window.
struct DuiFixed {
  // GObject casts between the instance and its parent type, so the parent structure has to be the
  // first member.
  GtkFixed parent;
};
struct DuiFixedClass {
  GtkFixedClass parent_class;
};
G_DEFINE_TYPE(DuiFixed, dui_fixed, GTK_TYPE_FIXED)
void DuiFixedPreferred(GtkWidget*, gint* minimum, gint* natural) { *minimum = *natural = 0; }
// Reports a preferred size of 0 in both directions. The size request set in PlaceWidgets still
// raises the minimum, which makes it the one source of the container's size.
void dui_fixed_class_init(DuiFixedClass* klass) {
  GtkWidgetClass* widget = GTK_WIDGET_CLASS(klass);
  widget->get_preferred_width = DuiFixedPreferred;
  widget->get_preferred_height = DuiFixedPreferred;
}
void dui_fixed_init(DuiFixed*) {}

GtkCssProvider* g_css = nullptr;

// Installs the style sheet once for the default screen, on first use; a display must be open by
// then. The provider is kept for the life of the process.
void EnsureCss() {
  if (g_css) return;
  g_css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(
      g_css,
      ".dui { min-width: 0; min-height: 0; padding: 0; margin: 0; border-width: 0;"
      " box-shadow: none; background-image: none; background-color: transparent; outline: none; }"
      "entry.dui, textview.dui, textview.dui text { background-color: #ffffff; color: #333333; }"
      "entry.dui { padding: 0 4px; border: 1px solid #d0d7de; border-radius: 3px; }"
      "combobox.dui button { min-height: 0; padding: 0 6px; border: 1px solid #d0d7de;"
      " border-radius: 3px; background-color: #ffffff; }"
      "progressbar.dui trough, progressbar.dui progress { min-height: 4px; min-width: 0; }",
      -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(g_css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// The style rules match only widgets carrying the "dui" class. Inner widgets, such as the text
// view inside a rich edit, therefore need their own call.
void Decorate(GtkWidget* w) {
  EnsureCss();
  gtk_style_context_add_class(gtk_widget_get_style_context(w), "dui");
}

// Builds Pango markup: the body wrapped in one span carrying the label's font and colour. The two
// output pointers may be null and are written only for html text, so the caller initialises its
// variables.
std::string LabelMarkup(CLabelUI* label, CPaintManagerUI* manager, const std::wstring& text,
                        bool html, std::vector<MarkupImage>* images, int* trailingGap) {
  std::string body;
  if (html) {
    auto converted = ConvertTextMarkup(text, [manager](int id) {
      return manager ? manager->GetPangoFontSpec(id) : std::string();
    });
    body = converted.pango;
    if (images) *images = converted.images;
    if (trailingGap) *trailingGap = converted.trailingGap;
  } else {
    // Plain text goes through the markup parser too, so characters such as "<" and "&" have to be
    // escaped or the markup would be rejected.
    body = EscapePango(text);
  }
  std::string font = manager ? manager->GetPangoFontSpec(label->GetFont()) : "";
  // A disabled colour of 0 means none was set, so a disabled label then keeps its normal text
  // colour.
  DWORD colour = label->IsEnabled() || !label->GetDisabledTextColor()
                     ? label->GetTextColor()
                     : label->GetDisabledTextColor();
  std::string span = "<span";
  if (!font.empty()) span += " font_desc=\"" + EscapePango(text::FromUtf8(font)) + "\"";
  // With a colour of 0 the attribute is left out and the widget's style decides the colour.
  if (colour) span += " foreground=\"" + ColourText(colour) + "\"";
  return span + ">" + body + "</span>";
}

}  // namespace

std::wstring HiDpiImageName(const std::wstring& name) {
  size_t slash = name.find_last_of(L"/\\");
  size_t dot = name.rfind(L'.');
  if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash))
    return name + L"@2x";
  return name.substr(0, dot) + L"@2x" + name.substr(dot);
}

GtkWidget* NewLayoutFixed() { return GTK_WIDGET(g_object_new(dui_fixed_get_type(), nullptr)); }

// Parses the image string, picks the bitmap, works out source and destination, then draws it whole
// or as nine slices. Nothing is drawn without a manager, for an empty string or when the image
// cannot be had.
void PaintImageString(CPaintManagerUI* manager, cairo_t* cr, const std::wstring& imageText,
                      RECT area) {
  if (!manager || imageText.empty()) return;
  ImageString img = ParseImageString(imageText);
  if (img.empty()) return;
  // From 150 % on, a skin image drawn at twice the size ("name@2x.png") is used when the skin
  // has one; sources and corners stay written in 1x pixels.
  int factor = 1;
  GdkPixbuf* pixbuf = nullptr;
  if (!img.fullPath && manager->GetScale() >= 150) {
    // factor becomes 2 only when the larger image was really found; otherwise the pointer stays
    // null and the normal lookup below runs with factor 1.
    if ((pixbuf = manager->GetImage(HiDpiImageName(img.file)))) factor = 2;
  }
  if (!pixbuf) pixbuf = manager->GetImage(img.file, img.fullPath);
  if (!pixbuf) return;
  RECT src{0, 0, gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf)};
  if (img.source)
    src = RECT{img.source->left * factor, img.source->top * factor, img.source->right * factor,
               img.source->bottom * factor};
  // A source rectangle written larger than the bitmap is cut at its right and bottom edges, so the
  // stretch is computed from pixels that exist.
  src.right = std::min(src.right, gdk_pixbuf_get_width(pixbuf));
  src.bottom = std::min(src.bottom, gdk_pixbuf_get_height(pixbuf));
  RECT dst = area;
  if (img.dest) {
    // The destination is written relative to the area and in 1x pixels, so each edge is scaled
    // first and then moved by the area's origin.
    dst = RECT{area.left + manager->ScaleValue(img.dest->left),
               area.top + manager->ScaleValue(img.dest->top),
               area.left + manager->ScaleValue(img.dest->right),
               area.top + manager->ScaleValue(img.dest->bottom)};
  }
  // A faded image is drawn into a group first, so that all its slices fade as one picture. The
  // group has to be popped below with the same condition, so no return may come in between.
  if (img.fade < 255) cairo_push_group(cr);
  RECT c = img.corner;
  if (c.left == 0 && c.top == 0 && c.right == 0 && c.bottom == 0) {
    DrawImagePart(cr, pixbuf, src, dst);
  } else {
    // Nine-slice: corners keep their size (at the window's scale), edges stretch along one
    // axis, the centre both ways.
    int sx[4] = {src.left, src.left + c.left * factor, src.right - c.right * factor, src.right};
    // The cuts in the bitmap use factor, those on screen the window's scale. For a 30-pixel image
    // with corners of 10 drawn unscaled over 100 pixels, the source cuts are 0, 10, 20, 30 and the
    // target cuts 0, 10, 90, 100: the middle 10 pixels stretch to 80.
    int sy[4] = {src.top, src.top + c.top * factor, src.bottom - c.bottom * factor, src.bottom};
    int dx[4] = {dst.left, dst.left + manager->ScaleValue(c.left),
                 dst.right - manager->ScaleValue(c.right), dst.right};
    int dy[4] = {dst.top, dst.top + manager->ScaleValue(c.top),
                 dst.bottom - manager->ScaleValue(c.bottom), dst.bottom};
    // Neighbouring cells share their cut positions, so there are no gaps between them. A side with
    // a zero corner yields empty cells, which DrawImagePart skips.
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 3; ++col)
        DrawImagePart(cr, pixbuf, {sx[col], sy[row], sx[col + 1], sy[row + 1]},
                      {dx[col], dy[row], dx[col + 1], dy[row + 1]});
  }
  if (img.fade < 255) {
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, img.fade / 255.0);
  }
}

// Paints from back to front: colour, image, border. A background colour of 0 means none, and a
// border needs both a size and a colour.
void PaintControlBackground(CControlUI* control, cairo_t* cr, int width, int height) {
  RECT area{0, 0, width, height};
  if (control->GetBkColor()) {
    SetColour(cr, control->GetBkColor());
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_fill(cr);
  }
  PaintImageString(control->GetManager(), cr, control->GetBkImage(), area);
  if (control->GetBorderSize() > 0 && control->GetBorderColor()) {
    SetColour(cr, control->GetBorderColor());
    // Cairo centres a stroke on its path. Moving the path in by half the line width keeps the
    // border inside the widget: a size of 2 starts the path at 1, and the line covers 0 to 2.
    double half = control->GetBorderSize() / 2.0;
    cairo_set_line_width(cr, control->GetBorderSize());
    cairo_rectangle(cr, half, half, width - 2 * half, height - 2 * half);
    cairo_stroke(cr);
  }
}

// ---- CControlUI ---------------------------------------------------------------------------

GtkWidget* CControlUI::CreateWidget() {
  // The default widget is a canvas for the background and a host for child widgets at once. The
  // draw handler runs ahead of the container's own drawing, so children come out above the
  // background.
  GtkWidget* w = NewLayoutFixed();
  g_signal_connect(w, "draw", G_CALLBACK(OnDrawBackground), this);
  return w;
}

// Creates the widget at most once; a repeated call, such as for a page shown again, returns at
// once. Children come last because they are put into the widget made here.
void CControlUI::Realize(GtkWidget* hostFixed) {
  if (!hostFixed || m_widget) return;
  m_widget = CreateWidget();
  Decorate(m_widget);
  // The handler's data is the address of the member, not the control, which is why Unrealize has
  // to disconnect it separately.
  g_signal_connect(m_widget, "destroy", G_CALLBACK(OnWidgetDestroyed), &m_widget);
  g_signal_connect(m_widget, "query-tooltip", G_CALLBACK(OnQueryToolTip), this);
  // The position 0,0 is provisional; PlaceWidgets moves the widget to its place. New GTK widgets
  // start hidden, and the sync that follows shows this one if the control is visible.
  gtk_fixed_put(GTK_FIXED(hostFixed), m_widget, 0, 0);
  SyncWidget();
  RealizeChildren();
  // Focus given while the control had no widget (its page not yet shown) arrives now.
  if (m_manager && m_manager->GetFocus() == this) gtk_widget_grab_focus(m_widget);
}

void CControlUI::SetToolTipPopupShown(std::function<bool()> shown) {
  m_toolTipPopupShown = std::move(shown);
  // The toolkit asks again at once, and so takes down a tooltip that is up now.
  if (m_widget && !WidgetOffUiThread()) gtk_widget_trigger_tooltip_query(m_widget);
}

// Safe to call repeatedly, and also called by the destructor. Destroying a container's widget
// destroys the child widgets as well; each child's own "destroy" handler then clears its m_widget.
void CControlUI::Unrealize() {
  if (!m_widget) return;
  GtkWidget* w = m_widget;
  // Handlers go first, so that no signal raised during destruction reaches a control that is going
  // away. Since the "destroy" handler is among them, m_widget has to be cleared by hand.
  g_signal_handlers_disconnect_by_data(w, this);
  g_signal_handlers_disconnect_by_data(w, &m_widget);
  m_widget = nullptr;
  gtk_widget_destroy(w);
}

// Without a widget the answer is false on any thread, so control state can be changed there
// without a warning. When it is true, callers skip the widget but the state they stored before
// remains.
bool CControlUI::WidgetOffUiThread() const {
  if (!m_widget || IsUiThread()) return false;
  // Workers report by messages; a widget is never touched off the UI thread.
  g_warning("control %s changed off the UI thread; its widget was left as it was",
            text::ToUtf8(m_name).c_str());
  return true;
}

void SetAccessibleName(GtkWidget* widget, const std::wstring& name) {
  // Setting the same name again would still tell every accessibility client about a change.
  std::string utf8 = text::ToUtf8(name);
  // The last name given is stored on the widget itself, so the comparison starts afresh with a new
  // widget.
  auto* given = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), "dui-name"));
  if (given && utf8 == given) return;
  AtkObject* accessible = gtk_widget_get_accessible(widget);
  if (!accessible) return;
  atk_object_set_name(accessible, utf8.c_str());
  // The widget owns this copy; g_free releases it when the name is replaced or the widget goes.
  g_object_set_data_full(G_OBJECT(widget), "dui-name", g_strdup(utf8.c_str()), g_free);
}

void CControlUI::SyncCommonWidgetState() {
  if (!m_widget || WidgetOffUiThread()) return;
  SetAccessibleName(m_widget, m_name);
  gtk_widget_set_sensitive(m_widget, m_enabled);
  gtk_widget_set_visible(m_widget, IsVisible());
  // A null text removes the tooltip. The temporary UTF-8 string lives until the call returns,
  // which is enough because GTK copies it.
  gtk_widget_set_tooltip_text(m_widget,
                              m_toolTip.empty() ? nullptr : text::ToUtf8(m_toolTip).c_str());
  // Colours, images and borders are not GTK properties, so GTK cannot notice their change and has
  // to be asked for a redraw.
  gtk_widget_queue_draw(m_widget);
}

void CControlUI::SyncWidget() { SyncCommonWidgetState(); }

// Moves and sizes the widget from m_rcItem, which is in window coordinates. GtkFixed wants
// positions relative to itself, so the host's origin is subtracted: left 120 in a host at 100 goes
// to 20.
void CControlUI::PlaceWidgets(POINT origin) {
  if (!m_widget) return;
  GtkWidget* parent = gtk_widget_get_parent(m_widget);
  if (parent && GTK_IS_FIXED(parent))
    gtk_fixed_move(GTK_FIXED(parent), m_widget, m_rcItem.left - origin.x, m_rcItem.top - origin.y);
  // A size request of -1 means "unset" to GTK, so a negative size must not get through.
  gtk_widget_set_size_request(m_widget, std::max(0, m_rcItem.Width()),
                              std::max(0, m_rcItem.Height()));
  gtk_widget_set_visible(m_widget, IsVisible());
}

// ---- Containers ---------------------------------------------------------------------------

void CContainerUI::RealizeChildren() {
  // Children refused by RealizesChild, such as tab pages not selected, stay without a widget for
  // now.
  for (int i = 0; i < int(m_items.size()); ++i)
    if (RealizesChild(i)) m_items[i]->Realize(ChildHost());
}

void CContainerUI::PlaceWidgets(POINT origin) {
  CControlUI::PlaceWidgets(origin);
  POINT inner = ChildOrigin();
  // The walk includes children without a widget; the base PlaceWidgets simply returns for them.
  // Their positions are taken relative to this container's origin, not to the one passed in.
  for (auto* c : m_items) c->PlaceWidgets(inner);
}

// ---- Labels -------------------------------------------------------------------------------

namespace {

// Holds the images of a label's markup between SyncWidget, which fills it, and the draw handler,
// which reads it. It hangs on the widget and is deleted with it.
struct LabelDecor {
  std::vector<MarkupImage> images;
  int trailingGap = 0;
};

// Draws the markup's images in a row after the label's text. It is connected to run after GTK has
// drawn the text.
gboolean OnDrawLabelImages(GtkWidget* widget, cairo_t* cr, gpointer data) {
  auto* label = static_cast<CLabelUI*>(data);
  auto* decor = static_cast<LabelDecor*>(g_object_get_data(G_OBJECT(widget), "dui-decor"));
  if (!decor || decor->images.empty()) return FALSE;
  PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(widget));
  int ox = 0, oy = 0;
  gtk_label_get_layout_offsets(GTK_LABEL(widget), &ox, &oy);
  GtkAllocation alloc;
  gtk_widget_get_allocation(widget, &alloc);
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  // The layout offsets include the widget's allocation, while cairo's origin here is the widget's
  // corner. With an offset of 110, an allocation at 100 and text 50 wide starting at 0, the first
  // image begins at 60, before its gap.
  int x = ox - alloc.x + logical.x + logical.width;
  int lineHeight = logical.height;
  int top = oy - alloc.y + logical.y;
  for (auto& img : decor->images) {
    x += label->GetManager()->ScaleValue(img.gapBefore);
    GdkPixbuf* pixbuf = label->GetManager()->GetImage(img.file);
    // A missing image takes no width, but its gap has already been added.
    if (!pixbuf) continue;
    int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
    // Centres the image on the height of the whole text: a 16-pixel image beside 20 pixels of text
    // starts 2 pixels down.
    DrawImagePart(cr, pixbuf, {0, 0, w, h},
                  {x, top + (lineHeight - h) / 2, x + w, top + (lineHeight - h) / 2 + h});
    x += w;
  }
  return FALSE;
}

}  // namespace

GtkWidget* CLabelUI::CreateWidget() {
  GtkWidget* w = gtk_label_new(nullptr);
  g_signal_connect(w, "draw", G_CALLBACK(OnDrawBackground), this);
  // Connected with "after" so that images go over the finished label, while the background handler
  // above runs before it.
  g_signal_connect_after(w, "draw", G_CALLBACK(OnDrawLabelImages), this);
  g_object_set_data_full(G_OBJECT(w), "dui-decor", new LabelDecor,
                         [](gpointer p) { delete static_cast<LabelDecor*>(p); });
  return w;
}

void CLabelUI::SyncWidget() {
  if (WidgetOffUiThread()) return;
  // A widget of another kind, or none at all, gets only the common state, as the calls below need
  // a GtkLabel.
  if (!m_widget || !GTK_IS_LABEL(m_widget)) {
    CControlUI::SyncWidget();
    return;
  }
  GtkLabel* label = GTK_LABEL(m_widget);
  auto* decor = static_cast<LabelDecor*>(g_object_get_data(G_OBJECT(m_widget), "dui-decor"));
  std::vector<MarkupImage> images;
  int gap = 0;
  // Font and colour are part of the markup, so a change to either, or to the enabled state, needs
  // the markup set anew.
  gtk_label_set_markup(label,
                       LabelMarkup(this, m_manager, m_text, m_showHtml, &images, &gap).c_str());
  if (decor) {
    decor->images = images;
    decor->trailingGap = gap;
  }
  gtk_label_set_xalign(label, (m_textStyle & DT_CENTER)  ? 0.5f
                              : (m_textStyle & DT_RIGHT) ? 1.0f
                                                         : 0.0f);
  gtk_label_set_yalign(label, (m_textStyle & DT_VCENTER)  ? 0.5f
                              : (m_textStyle & DT_BOTTOM) ? 1.0f
                                                          : 0.0f);
  bool multi = IsMultiLine();
  gtk_label_set_line_wrap(label, multi);
  gtk_label_set_line_wrap_mode(label, PANGO_WRAP_WORD_CHAR);
  gtk_label_set_ellipsize(label, PANGO_ELLIPSIZE_END);  // text never grows past the control
  // One character as both width and maximum keeps the label's natural width small, so the size
  // given in PlaceWidgets decides and not the text.
  gtk_label_set_width_chars(label, 1);
  gtk_label_set_max_width_chars(label, 1);
  int lines = 1;
  if (multi) {
    int lineHeight = std::max(1, m_manager ? m_manager->MeasureText(m_font, L"Ag").cy : 16);
    // Counts the whole lines that fit: a height of 50 with padding of 5 above and below and a line
    // height of 16 gives 40 / 16 = 2. The result is at least 1 and depends on m_rcItem as it is at
    // this moment.
    lines =
        std::max(1, (m_rcItem.Height() - Scale(m_textPadding.top) - Scale(m_textPadding.bottom)) /
                        lineHeight);
  }
  gtk_label_set_lines(label, lines);
  gtk_widget_set_margin_start(m_widget, Scale(m_textPadding.left));
  gtk_widget_set_margin_end(m_widget, Scale(m_textPadding.right));
  gtk_widget_set_margin_top(m_widget, Scale(m_textPadding.top));
  gtk_widget_set_margin_bottom(m_widget, Scale(m_textPadding.bottom));
  CControlUI::SyncWidget();
}

// ---- Buttons and options ------------------------------------------------------------------

namespace {

// Draws a button or option completely: background, state image, text, then the markup's images.
// COptionUI connects it too, so the cast to CButtonUI covers both.
gboolean OnDrawButton(GtkWidget* widget, cairo_t* cr, gpointer data) {
  auto* button = static_cast<CButtonUI*>(data);
  int width = gtk_widget_get_allocated_width(widget),
      height = gtk_widget_get_allocated_height(widget);
  GtkStateFlags state = gtk_widget_get_state_flags(widget);
  bool hot = state & GTK_STATE_FLAG_PRELIGHT, pushed = state & GTK_STATE_FLAG_ACTIVE;
  PaintControlBackground(button, cr, width, height);
  auto* option = static_cast<COptionUI*>(button->GetInterface(L"Option"));
  // A selected option shows its selected image, if it has one, whatever the pointer does;
  // otherwise the hover and pressed state chooses the image.
  const std::wstring& image = option && option->IsSelected() && !option->GetSelectedImage().empty()
                                  ? option->GetSelectedImage()
                                  : button->ImageForState(hot, pushed);
  PaintImageString(button->GetManager(), cr, image, {0, 0, width, height});
  if (!button->GetText().empty() && button->GetManager()) {
    PangoLayout* layout = gtk_widget_create_pango_layout(widget, nullptr);
    std::string font = button->GetManager()->GetPangoFontSpec(button->GetFont());
    PangoFontDescription* desc = pango_font_description_from_string(font.c_str());
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    RECT pad = button->GetTextPadding();
    // Pango takes a width of -1 as "no limit", so a button narrower than its padding has to give 0
    // here.
    int avail = std::max(0, width - pad.left - pad.right);
    pango_layout_set_width(layout, avail * PANGO_SCALE);
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    unsigned style = button->GetTextStyle();
    pango_layout_set_alignment(layout, (style & DT_CENTER)  ? PANGO_ALIGN_CENTER
                                       : (style & DT_RIGHT) ? PANGO_ALIGN_RIGHT
                                                            : PANGO_ALIGN_LEFT);
    std::vector<MarkupImage> images;
    if (button->IsShowHtml()) {
      auto converted = ConvertTextMarkup(button->GetText(), [button](int id) {
        return button->GetManager()->GetPangoFontSpec(id);
      });
      pango_layout_set_markup(layout, converted.pango.c_str(), -1);
      images = std::move(converted.images);
    } else {
      pango_layout_set_text(layout, text::ToUtf8(button->GetText()).c_str(), -1);
    }
    int tw, th;
    pango_layout_get_pixel_size(layout, &tw, &th);
    // The first colour set wins, in this order: disabled, hover, normal, then a dark grey. A
    // colour of 0 counts as not set.
    DWORD colour = !button->IsEnabled() && button->GetDisabledTextColor()
                       ? button->GetDisabledTextColor()
                   : hot && button->GetHotTextColor() ? button->GetHotTextColor()
                   : button->GetTextColor()           ? button->GetTextColor()
                                                      : 0xFF333333u;
    SetColour(cr, colour);
    // Centred text 16 pixels high in a button of 30 starts at 7. Without a vertical style it
    // starts at the top padding.
    int y = (style & DT_VCENTER)  ? (height - th) / 2
            : (style & DT_BOTTOM) ? height - th - pad.bottom
                                  : pad.top;
    // The horizontal position is the left padding for every alignment, because the layout is as
    // wide as the free space and aligns the text within it.
    cairo_move_to(cr, pad.left, y);
    pango_cairo_show_layout(cr, layout);
    // The markup's images ({i PATH}) follow the line's text.
    if (!images.empty()) {
      PangoRectangle logical;
      pango_layout_get_pixel_extents(layout, nullptr, &logical);
      // logical.x holds the shift caused by the alignment, so the images follow the text where it
      // really ends, also when it is centred.
      int x = pad.left + logical.x + logical.width;
      for (const MarkupImage& img : images) {
        x += button->GetManager()->ScaleValue(img.gapBefore);
        GdkPixbuf* pixbuf = button->GetManager()->GetImage(img.file);
        if (!pixbuf) continue;
        const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
        // The first image that would reach into the right padding ends the row; later ones are not
        // tried even if they are narrower.
        if (x + w > width - pad.right) break;
        const int top = y + (th - h) / 2;
        DrawImagePart(cr, pixbuf, {0, 0, w, h}, {x, top, x + w, top + h});
        x += w;
      }
    }
    g_object_unref(layout);
  }
  return TRUE;  // the skin draws the whole button
}

void OnButtonClicked(GtkButton*, gpointer data) { static_cast<CButtonUI*>(data)->Activate(); }

}  // namespace

GtkWidget* CButtonUI::CreateWidget() {
  GtkWidget* w = NewDeferredActionButton();
  // A mouse click leaves the keyboard focus where it was.
  gtk_widget_set_focus_on_click(w, FALSE);
  gtk_button_set_relief(GTK_BUTTON(w), GTK_RELIEF_NONE);
  g_signal_connect(w, "draw", G_CALLBACK(OnDrawButton), this);
  g_signal_connect(w, "clicked", G_CALLBACK(OnButtonClicked), this);
  return w;
}

void CButtonUI::SyncWidget() {
  if (WidgetOffUiThread()) return;
  if (m_widget && GTK_IS_BUTTON(m_widget)) {
    AtkObject* accessible = gtk_widget_get_accessible(m_widget);
    // The accessible name is already the control's name, so the visible text goes into the
    // description. Text with markup is left out, as its tags would be read aloud.
    if (accessible && !m_text.empty() && m_showHtml == false)
      atk_object_set_description(accessible, text::ToUtf8(m_text).c_str());
  }
  CControlUI::SyncWidget();
}

GtkWidget* COptionUI::CreateWidget() {
  GtkWidget* w = NewDeferredActionToggleButton();
  gtk_widget_set_focus_on_click(w, FALSE);
  g_signal_connect(w, "draw", G_CALLBACK(OnDrawButton), this);
  g_signal_connect(w, "clicked", G_CALLBACK(+[](GtkButton* b, gpointer data) {
                     auto* option = static_cast<COptionUI*>(data);
                     // gtk_toggle_button_set_active emits "clicked" as well. Without this check
                     // the change made by SyncWidget would come back as a click by the user.
                     if (option->m_syncing) return;
                     option->Activate();
                     option->SyncWidget();  // the control's state wins over the toggle's own
                   }),
                   this);
  return w;
}

void COptionUI::SyncWidget() {
  if (WidgetOffUiThread()) return;
  if (m_widget && GTK_IS_TOGGLE_BUTTON(m_widget)) {
    // The flag is up only around the call that can emit "clicked"; the handler returns while it is
    // set.
    m_syncing = true;
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(m_widget), m_selected);
    m_syncing = false;
  }
  CButtonUI::SyncWidget();
}

// ---- Progress -----------------------------------------------------------------------------

GtkWidget* CProgressUI::CreateWidget() {
  GtkWidget* w = gtk_progress_bar_new();
  g_signal_connect(
      w, "draw", G_CALLBACK(+[](GtkWidget* widget, cairo_t* cr, gpointer data) -> gboolean {
        auto* p = static_cast<CProgressUI*>(data);
        // Without any image GTK draws its own bar from the fraction set in SyncWidget; with one,
        // this handler draws everything and returns TRUE to stop GTK.
        if (p->GetBkImage().empty() && p->GetForeImage().empty()) return FALSE;
        int width = gtk_widget_get_allocated_width(widget);
        int height = gtk_widget_get_allocated_height(widget);
        PaintControlBackground(p, cr, width, height);
        // Equal limits would give a range of 0 and a division by it, so the range is at least 1.
        int range = std::max(1, p->GetMaxValue() - p->GetMinValue());
        // With a width of 200, limits 0 and 100 and a value of 25, the filled part is 50 pixels.
        int filled = width * (p->GetValue() - p->GetMinValue()) / range;
        cairo_save(cr);
        cairo_rectangle(cr, 0, 0, filled, height);
        cairo_clip(cr);
        // The image is painted at full width and cut by the clip, so progress uncovers it instead
        // of squeezing it.
        PaintImageString(p->GetManager(), cr, p->GetForeImage(), {0, 0, width, height});
        cairo_restore(cr);
        return TRUE;
      }),
      this);
  return w;
}

void CProgressUI::SyncWidget() {
  if (WidgetOffUiThread()) return;
  if (m_widget && GTK_IS_PROGRESS_BAR(m_widget)) {
    int range = std::max(1, m_max - m_min);
    // The conversion to double comes before the division; whole numbers would give 0 until the
    // maximum is reached.
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(m_widget), double(m_value - m_min) / range);
  }
  CControlUI::SyncWidget();
}

// ---- Edit and rich edit -------------------------------------------------------------------

GtkWidget* CEditUI::CreateWidget() {
  GtkWidget* w = gtk_entry_new();
  // GTK's default entry width could exceed a narrow control, so the natural width is kept to one
  // character.
  gtk_entry_set_width_chars(GTK_ENTRY(w), 1);
  gtk_entry_set_has_frame(GTK_ENTRY(w), FALSE);
  g_signal_connect(w, "changed", G_CALLBACK(+[](GtkEditable* e, gpointer data) {
                     static_cast<CEditUI*>(data)->OnWidgetTextChanged(
                         text::FromUtf8(gtk_entry_get_text(GTK_ENTRY(e))));
                   }),
                   this);
  // Runs before the text enters the entry and judges each insertion as a whole: pasting "12a" into
  // a number field inserts nothing, not even the digits. A negative length means the text ends at
  // its zero byte.
  g_signal_connect(
      w, "insert-text",
      G_CALLBACK(+[](GtkEditable* e, const gchar* text, gint length, gint*, gpointer data) {
        if (!static_cast<CEditUI*>(data)->IsNumberOnly()) return;
        const size_t n = length < 0 ? strlen(text) : size_t(length);
        for (size_t i = 0; i < n; ++i) {
          if (text[i] < '0' || text[i] > '9') {
            g_signal_stop_emission_by_name(e, "insert-text");
            return;
          }
        }
      }),
      this);
  return w;
}

void CEditUI::SyncWidget() {
  if (WidgetOffUiThread()) return;
  if (m_widget && GTK_IS_ENTRY(m_widget)) {
    GtkEntry* entry = GTK_ENTRY(m_widget);
    // The earlier value is restored instead of false, so a sync running inside another does not
    // clear the outer one's flag.
    bool wasSyncing = m_syncing;
    m_syncing = true;
    std::string t = text::ToUtf8(m_text);
    // Setting the same text again would move the cursor while the user types and emit "changed"
    // for nothing.
    if (t != gtk_entry_get_text(entry)) gtk_entry_set_text(entry, t.c_str());
    m_syncing = wasSyncing;
    gtk_editable_set_editable(GTK_EDITABLE(entry), !m_readOnly);
    // To GTK a maximum of 0 means no limit, which a negative m_maxChar becomes as well.
    gtk_entry_set_max_length(entry, std::max(0, m_maxChar));
    gtk_entry_set_visibility(entry, !m_password);
    gtk_entry_set_input_purpose(
        entry, m_numberOnly ? GTK_INPUT_PURPOSE_DIGITS : GTK_INPUT_PURPOSE_FREE_FORM);
    gtk_entry_set_placeholder_text(entry, text::ToUtf8(m_promptText).c_str());
  }
  CControlUI::SyncWidget();
}

namespace {
// The text view in a rich edit's widget, or null.
GtkTextView* RichEditView(GtkWidget* scroller) {
  return scroller ? static_cast<GtkTextView*>(g_object_get_data(G_OBJECT(scroller), "dui-view"))
                  : nullptr;
}
}  // namespace

// Makes a scrolled window with a text view inside. The scrolled window becomes m_widget; the view
// is found through its "dui-view" data, which is set before the buffer's handler is connected.
GtkWidget* CRichEditUI::CreateWidget() {
  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  // The lines wrap at the control's width: the view's own wanted width (that of the lines laid
  // out so far) never widens the control.
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_EXTERNAL,
                                 GTK_POLICY_AUTOMATIC);
  GtkWidget* view = NewWrapPiecesView();
  Decorate(view);
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD_CHAR);
  gtk_text_view_set_left_margin(GTK_TEXT_VIEW(view), 4);
  gtk_text_view_set_right_margin(GTK_TEXT_VIEW(view), 4);
  gtk_container_add(GTK_CONTAINER(scroller), view);
  gtk_widget_show(view);
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  auto onChanged = +[](GtkTextBuffer* b, gpointer data) {
    auto* edit = static_cast<CRichEditUI*>(data);
    // Our own change: the buffer holds m_widgetText already (in pieces, maybe being laid out).
    if (edit->m_syncing || WrapPieces::Of(RichEditView(edit->m_widget)).Busy()) return;
    GtkTextIter start;
    GtkTextIter end;
    gtk_text_buffer_get_bounds(b, &start, &end);
    char* t = gtk_text_buffer_get_text(b, &start, &end, FALSE);
    // The copy is updated before the control is told, so a sync started by that call compares
    // against what the buffer now holds.
    edit->m_widgetText = text::FromUtf8(t);
    g_free(t);
    edit->OnWidgetTextChanged(edit->m_widgetText);
  };
  g_object_set_data(G_OBJECT(scroller), "dui-view", view);
  WrapPieces::Of(GTK_TEXT_VIEW(view));
  g_signal_connect(buffer, "changed", G_CALLBACK(onChanged), this);
  // A new view is empty, so the record of what it shows has to be empty too. Otherwise, after the
  // widget is made a second time, SyncWidget could find no difference and leave text and font out.
  m_widgetText.clear();
  m_widgetFont.clear();
  return scroller;
}

void CRichEditUI::EndDown() {
  if (WidgetOffUiThread()) return;
  GtkTextView* view = RichEditView(m_widget);
  if (!view) return;
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(view);
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(buffer, &end);
  // The text view remembers the target of a pending scroll by itself, so this temporary mark can
  // be deleted right after the call.
  GtkTextMark* mark = gtk_text_buffer_create_mark(buffer, nullptr, &end, FALSE);
  gtk_text_view_scroll_mark_onscreen(view, mark);
  gtk_text_buffer_delete_mark(buffer, mark);
}

// Limits both ends to the text and remembers them even without a view, so GetSel can answer before
// the window exists. For a text of 5 characters, 2 and 99 become 2 and 5.
void CRichEditUI::SetSel(int start, int end) {
  const int length = static_cast<int>(m_text.size());
  m_selStart = std::clamp(start, 0, length);
  m_selEnd = std::clamp(end, 0, length);
  if (WidgetOffUiThread()) return;
  if (GtkTextView* view = RichEditView(m_widget)) WrapPieces::Of(view).Select(m_selStart, m_selEnd);
}

void CRichEditUI::GetSel(int& start, int& end) const {
  start = m_selStart;
  end = m_selEnd;
  if (WidgetOffUiThread()) return;
  if (GtkTextView* view = RichEditView(m_widget)) {
    // With a view its live selection is the answer, as the user may have changed it since SetSel.
    WrapPieces::Of(view).GetSelection(start, end);
    return;
  }
  const int length = static_cast<int>(m_text.size());
  // The text may have become shorter since SetSel stored these positions, so they are limited
  // again.
  start = std::min(start, length);
  end = std::min(end, length);
}

// Scrolls to the insert mark, which is the cursor's end of the selection.
void CRichEditUI::ScrollToSelection() {
  if (WidgetOffUiThread()) return;
  if (GtkTextView* view = RichEditView(m_widget))
    gtk_text_view_scroll_mark_onscreen(view,
                                       gtk_text_buffer_get_insert(gtk_text_view_get_buffer(view)));
}

void CRichEditUI::SyncWidget() {
  if (WidgetOffUiThread()) return;
  if (m_widget) {
    if (GtkTextView* view = RichEditView(m_widget)) {
      SetAccessibleName(GTK_WIDGET(view), m_name);
      WrapPieces& pieces = WrapPieces::Of(view);
      pieces.SetBreaking(m_readOnly);
      if (m_text != m_widgetText) {
        bool wasSyncing = m_syncing;
        // Changes to the buffer made by Show emit "changed"; the flag keeps the handler from
        // reporting them as typing.
        m_syncing = true;
        // Only what differs from the shown text is replaced: a transcript growing gets its new
        // part, and the lines already laid out stay as they are.
        pieces.Show(m_widgetText, m_text);
        m_widgetText = m_text;
        m_syncing = wasSyncing;
      }
      gtk_text_view_set_editable(view, !m_readOnly);
      gtk_text_view_set_cursor_visible(view, !m_readOnly);
      // A new font lays the whole text out again: applied only when it changes.
      std::string font = m_manager ? m_manager->GetPangoFontSpec(m_font) : "";
      if (!font.empty() && font != m_widgetFont) {
        PangoFontDescription* desc = pango_font_description_from_string(font.c_str());
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_widget_override_font(GTK_WIDGET(view), desc);
        G_GNUC_END_IGNORE_DEPRECATIONS
        pango_font_description_free(desc);
        m_widgetFont = font;
        pieces.Relayout();
      }
    }
    GtkWidget* bar = gtk_scrolled_window_get_vscrollbar(GTK_SCROLLED_WINDOW(m_widget));
    // Only the bar's width is forced, and only if one was set; -1 leaves its height to GTK.
    if (bar && m_vScroll.GetFixedWidth() > 0)
      gtk_widget_set_size_request(bar, Scale(m_vScroll.GetFixedWidth()), -1);
  }
  CControlUI::SyncWidget();
}

// ---- Combo --------------------------------------------------------------------------------

GtkWidget* CComboUI::CreateWidget() {
  GtkWidget* w = gtk_combo_box_text_new();
  g_signal_connect(w, "changed", G_CALLBACK(+[](GtkComboBox* box, gpointer data) {
                     static_cast<CComboUI*>(data)->OnWidgetSelected(gtk_combo_box_get_active(box));
                   }),
                   this);
  return w;
}

// Rebuilds the whole list at every sync, under m_syncing because emptying the box and selecting
// both emit "changed".
void CComboUI::SyncWidget() {
  if (WidgetOffUiThread()) return;
  if (m_widget && GTK_IS_COMBO_BOX_TEXT(m_widget)) {
    bool wasSyncing = m_syncing;
    m_syncing = true;
    GtkComboBoxText* box = GTK_COMBO_BOX_TEXT(m_widget);
    gtk_combo_box_text_remove_all(box);
    for (auto* item : m_items)
      gtk_combo_box_text_append_text(box, text::ToUtf8(item->GetText()).c_str());
    // The selection is set after the rows are added, since the index has to exist; -1 leaves
    // nothing selected.
    gtk_combo_box_set_active(GTK_COMBO_BOX(box), m_curSel);
    m_syncing = wasSyncing;
  }
  CControlUI::SyncWidget();
}

// Places only the box: the items are text rows of the native combo box, so there is no walk over
// child widgets.
void CComboUI::PlaceWidgets(POINT origin) { CControlUI::PlaceWidgets(origin); }

// ---- List ---------------------------------------------------------------------------------

GtkWidget* CListUI::CreateWidget() {
  GtkWidget* outer = CControlUI::CreateWidget();
  m_scroller = gtk_scrolled_window_new(nullptr, nullptr);
  Decorate(m_scroller);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(m_scroller), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  m_content = NewLayoutFixed();
  Decorate(m_content);
  gtk_container_add(GTK_CONTAINER(m_scroller), m_content);  // wrapped in a viewport
  gtk_fixed_put(GTK_FIXED(outer), m_scroller, 0, 0);
  // SyncWidget shows only the outer widget, so the inner ones have to be shown here.
  gtk_widget_show_all(m_scroller);
  // Unrealize destroys the outer widget and knows nothing of these two; the handlers clear their
  // pointers when they go with it.
  g_signal_connect(m_scroller, "destroy", G_CALLBACK(OnWidgetDestroyed), &m_scroller);
  g_signal_connect(m_content, "destroy", G_CALLBACK(OnWidgetDestroyed), &m_content);
  return outer;
}

GtkWidget* CListUI::ChildHost() { return m_content; }

// The rows' origin in window coordinates, below the inset and the header: a list at top 50 with a
// scaled inset of 4 and a header of 24 starts its rows at 78.
POINT CListUI::ChildOrigin() const {
  return {m_rcItem.left + Scale(m_inset.left), m_rcItem.top + Scale(m_inset.top) + m_headerHeight};
}

void CListUI::RealizeChildren() {
  // The header goes into the outer widget, not the content, so it stays in place while the rows
  // scroll.
  if (m_header) m_header->Realize(m_widget);
  for (auto* row : m_rows) row->Realize(m_content);
}

void CListUI::PlaceWidgets(POINT origin) {
  CControlUI::PlaceWidgets(origin);
  if (!m_widget) return;
  if (m_header) m_header->PlaceWidgets({m_rcItem.left, m_rcItem.top});
  POINT inner = ChildOrigin();
  if (m_scroller) {
    gtk_fixed_move(GTK_FIXED(m_widget), m_scroller, inner.x - m_rcItem.left,
                   inner.y - m_rcItem.top);
    // Gives the scroller what remains up to the inset edges: a right edge of 300 with an inset of
    // 4 and rows starting at 104 leaves 192. A list too small for its header gets 0.
    gtk_widget_set_size_request(m_scroller,
                                std::max(0, m_rcItem.right - Scale(m_inset.right) - inner.x),
                                std::max(0, m_rcItem.bottom - Scale(m_inset.bottom) - inner.y));
  }
  // The content's height sets the scroll range, so m_contentHeight has to be current before this
  // runs.
  if (m_content) gtk_widget_set_size_request(m_content, -1, m_contentHeight);
  // Rows are placed as if unscrolled, relative to the same origin as the scroller; GTK does the
  // shifting while scrolling.
  for (auto* row : m_rows) row->PlaceWidgets(inner);
}
