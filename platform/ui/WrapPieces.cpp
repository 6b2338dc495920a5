#include "platform/ui/WrapPieces.h"

#include <algorithm>

#include "platform/text.h"

namespace {

constexpr char kDataKey[] = "dui-wrap-pieces";
// Display lines looked at, back from the end, for one that starts after a gap.
constexpr int kLinesTried = 8;

// A break before `at` looks like the wrap there only where no hyphen is drawn at the wrap:
// after a blank, or after a wide (CJK) character.
bool BreaksCleanlyBefore(const GtkTextIter& at) {
  GtkTextIter before = at;
  if (!gtk_text_iter_backward_char(&before)) return false;
  const gunichar c = gtk_text_iter_get_char(&before);
  return g_unichar_isspace(c) || g_unichar_iswide(c);
}

}  // namespace

WrapPieces& WrapPieces::Of(GtkTextView* view) {
  auto* pieces = static_cast<WrapPieces*>(g_object_get_data(G_OBJECT(view), kDataKey));
  if (!pieces) {
    pieces = new WrapPieces(view);
    g_object_set_data_full(G_OBJECT(view), kDataKey, pieces, &WrapPieces::Free);
  }
  return *pieces;
}

WrapPieces::WrapPieces(GtkTextView* view) : m_view(view) {
  m_hidden = gtk_text_buffer_create_tag(gtk_text_view_get_buffer(view), nullptr, "invisible", TRUE,
                                        nullptr);
  // A new width moves the wraps.
  g_signal_connect_after(view, "size-allocate",
                         G_CALLBACK(+[](GtkWidget*, GdkRectangle* area, gpointer self) {
                           auto* pieces = static_cast<WrapPieces*>(self);
                           if (area->width != pieces->m_width) pieces->Relayout();
                         }),
                         this);
  g_signal_connect(view, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* pieces = static_cast<WrapPieces*>(self);
                     if (pieces->m_relayout) g_source_remove(pieces->m_relayout);
                     pieces->m_relayout = 0;
                   }),
                   this);
}

WrapPieces::~WrapPieces() {
  if (m_relayout) g_source_remove(m_relayout);
}

void WrapPieces::SetBreaking(bool on) {
  if (on == m_breaking) return;
  m_breaking = on;
  Relayout();
}

void WrapPieces::Relayout() {
  if (m_relayout || gtk_widget_in_destruction(GTK_WIDGET(m_view))) return;
  // Before the next frame is drawn, so that the old breaks are seen at most once.
  m_relayout = g_idle_add_full(
      GDK_PRIORITY_REDRAW - 1,
      [](gpointer self) {
        auto* pieces = static_cast<WrapPieces*>(self);
        pieces->m_relayout = 0;
        pieces->Rebuild();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

bool WrapPieces::CanBreak() const {
  // Only with the wraps of the width the view has now, and none of an older one to redo.
  return m_breaking && !m_relayout && m_width > 1 &&
         gtk_widget_get_allocated_width(GTK_WIDGET(m_view)) == m_width;
}

void WrapPieces::Show(const std::wstring& shown, const std::wstring& text) {
  const size_t common =
      std::mismatch(shown.begin(), shown.end(), text.begin(), text.end()).first - shown.begin();
  if (common < shown.size()) {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(m_view);
    GtkTextIter from, end;
    gtk_text_buffer_get_iter_at_offset(
        buffer, &from, ToBuffer(static_cast<int>(common), PieceBreaks::Side::BeforeBreak));
    gtk_text_buffer_get_end_iter(buffer, &end);
    gtk_text_buffer_delete(buffer, &from, &end);
    m_breaks.DropFrom(static_cast<int>(common));
  }
  Append(std::wstring_view(text).substr(common));
}

void WrapPieces::Append(std::wstring_view text) {
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(m_view);
  const bool breaking = CanBreak();
  // A long text goes in a piece at a time, so that no paragraph laid out is much longer.
  size_t at = 0;
  while (at < text.size()) {
    size_t n = breaking ? std::min<size_t>(kPieceChars, text.size() - at) : text.size() - at;
    if (text[at + n - 1] == L'\r' && at + n < text.size() && text[at + n] == L'\n') ++n;
    const std::string utf8 = text::ToUtf8(text.substr(at, n));
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(buffer, &end);
    gtk_text_buffer_insert(buffer, &end, utf8.data(), static_cast<int>(utf8.size()));
    at += n;
    if (breaking) BreakLastParagraph();
  }
}

void WrapPieces::BreakLastParagraph() {
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(m_view);
  GtkTextIter end, start;
  gtk_text_buffer_get_end_iter(buffer, &end);
  start = end;
  gtk_text_iter_set_line_offset(&start, 0);
  if (gtk_text_iter_get_offset(&end) - gtk_text_iter_get_offset(&start) <= kPieceChars) return;
  // At the start of the last display line the rest of the paragraph is no more than a line.
  // The lines before it stay as they are whatever is appended: the wrap never moves.
  GtkTextIter at = end;
  gtk_text_view_backward_display_line_start(m_view, &at);
  for (int tried = 0; tried < kLinesTried && gtk_text_iter_compare(&at, &start) > 0; ++tried) {
    if (!gtk_text_iter_equal(&at, &end) && BreaksCleanlyBefore(at)) {
      const int textAt = ToText(gtk_text_iter_get_offset(&at));
      const bool wasBusy = m_busy;
      m_busy = true;
      gtk_text_buffer_insert_with_tags(buffer, &at, "\n", 1, m_hidden, nullptr);
      m_breaks.Add(textAt);
      m_busy = wasBusy;
      return;
    }
    if (!gtk_text_view_backward_display_line(m_view, &at)) return;
  }
}

void WrapPieces::Rebuild() {
  m_width = gtk_widget_get_allocated_width(GTK_WIDGET(m_view));
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(m_view);
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  if (m_breaks.Empty() &&
      (!CanBreak() ||
       gtk_text_iter_get_offset(&end) - gtk_text_iter_get_offset(&start) <= kPieceChars))
    return;
  char* utf8 = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);  // without the breaks
  const std::wstring text = text::FromUtf8(utf8);
  g_free(utf8);

  // The selection and the place shown (the end, or the text at the top) stay.
  int selStart = 0, selEnd = 0;
  GetSelection(selStart, selEnd);
  GtkAdjustment* scroll = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(m_view));
  const bool atEnd =
      !scroll || gtk_adjustment_get_value(scroll) + gtk_adjustment_get_page_size(scroll) >=
                     gtk_adjustment_get_upper(scroll) - 1;
  GdkRectangle shown;
  gtk_text_view_get_visible_rect(m_view, &shown);
  GtkTextIter top;
  gtk_text_view_get_iter_at_location(m_view, &top, shown.x, shown.y);
  const int topAt = ToText(gtk_text_iter_get_offset(&top));

  m_busy = true;
  gtk_text_buffer_set_text(buffer, "", 0);
  m_breaks.Clear();
  Append(text);
  m_busy = false;

  Select(selStart, selEnd);
  GtkTextIter place;
  if (atEnd)
    gtk_text_buffer_get_end_iter(buffer, &place);
  else
    gtk_text_buffer_get_iter_at_offset(buffer, &place,
                                       ToBuffer(topAt, PieceBreaks::Side::AfterBreak));
  GtkTextMark* mark = gtk_text_buffer_create_mark(buffer, nullptr, &place, FALSE);
  gtk_text_view_scroll_to_mark(m_view, mark, 0, TRUE, 0, atEnd ? 1 : 0);
  gtk_text_buffer_delete_mark(buffer, mark);
}

void WrapPieces::Select(int start, int end) {
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(m_view);
  const int from = ToBuffer(start, PieceBreaks::Side::AfterBreak);
  GtkTextIter first, last;
  gtk_text_buffer_get_iter_at_offset(buffer, &first, from);
  gtk_text_buffer_get_iter_at_offset(buffer, &last,
                                     std::max(from, ToBuffer(end, PieceBreaks::Side::BeforeBreak)));
  // The caret (insert mark) goes to the end, as a selection made by dragging forward.
  gtk_text_buffer_select_range(buffer, &last, &first);
}

void WrapPieces::GetSelection(int& start, int& end) const {
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(m_view);
  GtkTextIter insert, bound;
  gtk_text_buffer_get_iter_at_mark(buffer, &insert, gtk_text_buffer_get_insert(buffer));
  gtk_text_buffer_get_iter_at_mark(buffer, &bound, gtk_text_buffer_get_selection_bound(buffer));
  const int a = ToText(gtk_text_iter_get_offset(&insert));
  const int b = ToText(gtk_text_iter_get_offset(&bound));
  start = std::min(a, b);
  end = std::max(a, b);
}
