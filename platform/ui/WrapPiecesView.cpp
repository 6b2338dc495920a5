/*
 * Makes a text view whose accessible speaks in offsets of the text, while the buffer also holds
 * hidden line breaks. A call from an assistive program enters through an ATK interface table, has
 * its offsets converted by an Offsets object, and runs GTK's own function from the parent's table;
 * offsets that come back are converted again. In the other direction, buffer signals become ATK
 * signals with text offsets, except while the view's WrapPieces is busy. The parent's tables have
 * to be saved when the interfaces are set up, before a wrapper runs.
 */
#include "platform/ui/WrapPiecesView.h"

#include <gtk/gtk-a11y.h>

#include <algorithm>
#include <utility>

#include "platform/ui/WrapPieces.h"

namespace {

using Side = PieceBreaks::Side;

// The view's accessible: GTK's own for text views, with every offset it takes or tells turned
// between the text and the buffer.
struct DuiPiecesAccessible {
  // GObject casts the instance pointer to its parent types, so the parent has to stay the first
  // member.
  GtkTextViewAccessible parent;
  int caret, bound;  // the caret and the selection's other end last told (text offsets)
};
struct DuiPiecesAccessibleClass {
  GtkTextViewAccessibleClass parent_class;
};

// GTK's text interfaces of the view's accessible, which count the buffer's characters.
AtkTextIface* g_bufferText = nullptr;
// Filled in by InitEditableText; the wrappers call through it without a check.
AtkEditableTextIface* g_bufferEditable = nullptr;

void InitText(AtkTextIface* iface);
void InitEditableText(AtkEditableTextIface* iface);

// GTK's class already implements both interfaces. Implementing them again starts from a copy of
// its tables, so an entry the Init functions leave alone stays GTK's.
G_DEFINE_TYPE_WITH_CODE(DuiPiecesAccessible, dui_pieces_accessible, GTK_TYPE_TEXT_VIEW_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_TEXT, InitText)
                            G_IMPLEMENT_INTERFACE(ATK_TYPE_EDITABLE_TEXT, InitEditableText))

struct DuiPiecesView {
  GtkTextView parent;
};
struct DuiPiecesViewClass {
  GtkTextViewClass parent_class;
};
G_DEFINE_TYPE(DuiPiecesView, dui_pieces_view, GTK_TYPE_TEXT_VIEW)

void dui_pieces_view_class_init(DuiPiecesViewClass* klass) {
  // GTK creates the accessible itself when one is first asked for; this tells it which type to
  // make for this view.
  gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), dui_pieces_accessible_get_type());
}
void dui_pieces_view_init(DuiPiecesView*) {}

// Offsets of the accessible's text turned into the buffer's and back. Negative offsets (-1: the
// end) pass unchanged, and so does everything once the view is gone.
class Offsets {
 public:
  // Built afresh for a call and not kept, so a view destroyed between two calls is noticed here
  // and no stale pointer stays behind.
  explicit Offsets(gpointer accessible) {
    GtkWidget* view = gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible));
    m_pieces = view ? &WrapPieces::Of(GTK_TEXT_VIEW(view)) : nullptr;
  }
  // A character, or where a range starts: after a break that comes before it.
  int Start(int at) const {
    // With the first break at text offset 1000, buffer character 1000 is the hidden one, so
    // Start(1000) gives 1001, where the text goes on.
    return m_pieces && at > 0 ? m_pieces->ToBuffer(at, Side::AfterBreak) : at;
  }
  // Where a range that starts at the buffer offset `from` ends: before a break there.
  int End(int at, int from) const {
    // Stopping before the break keeps it out of the range: 0 to 1000 ends at buffer offset 1000.
    // The max serves an empty range at the break: 1000 to 1000 starts at 1001 and would otherwise
    // end at 1000, before its start.
    return m_pieces && at >= 0 ? std::max(from, m_pieces->ToBuffer(at, Side::BeforeBreak)) : at;
  }
  // A range of the text as buffer offsets.
  std::pair<int, int> Range(int start, int end) const {
    const int from = Start(start);
    return {from, End(end, from)};
  }
  // Both sides of a break are one place in the text: with the first break at 1000, buffer offsets
  // 1000 and 1001 both give 1000.
  int Text(int offset) const { return m_pieces && offset > 0 ? m_pieces->ToText(offset) : offset; }
  // Converts in place; a null pointer, for an offset the caller does not want, is skipped.
  void Text(gint* start, gint* end) const {
    if (start) *start = Text(*start);
    if (end) *end = Text(*end);
  }
  // While a break is being placed, the buffer already holds it but the list of breaks does not, so
  // offsets converted then would be off by one.
  bool Quiet() const { return !m_pieces || m_pieces->Busy(); }

 private:
  const WrapPieces* m_pieces;
};

// ---- AtkText ----------------------------------------------------------------------------------

gchar* GetText(AtkText* text, gint start, gint end) {
  // An end of -1 goes through Range unchanged, so GTK still reads to the end.
  const auto [from, to] = Offsets(text).Range(start, end);
  return g_bufferText->get_text(text, from, to);
}

gint GetCharacterCount(AtkText* text) {
  // The count is converted as the offset of the buffer's end: 2500 characters with two breaks make
  // 2502 in the buffer and come back as 2500.
  return Offsets(text).Text(g_bufferText->get_character_count(text));
}

gunichar GetCharacterAtOffset(AtkText* text, gint offset) {
  return g_bufferText->get_character_at_offset(text, Offsets(text).Start(offset));
}

using BoundaryQuery = gchar* (*)(AtkText*, gint, AtkTextBoundary, gint*, gint*);
// Shared by the wrappers for the text at, after and before an offset, which differ only in the GTK
// function passed as query. The offset goes in as a buffer offset, and the bounds of the piece
// found come back as text offsets.
gchar* AskAroundOffset(BoundaryQuery query, AtkText* text, gint offset, AtkTextBoundary boundary,
                       gint* start, gint* end) {
  const Offsets o(text);
  gchar* found = query(text, o.Start(offset), boundary, start, end);
  // The bounds are converted only when a string came back; without one they need not have been
  // filled in.
  if (found) o.Text(start, end);
  return found;
}
gchar* GetTextAtOffset(AtkText* text, gint offset, AtkTextBoundary boundary, gint* start,
                       gint* end) {
  return AskAroundOffset(g_bufferText->get_text_at_offset, text, offset, boundary, start, end);
}
gchar* GetTextAfterOffset(AtkText* text, gint offset, AtkTextBoundary boundary, gint* start,
                          gint* end) {
  return AskAroundOffset(g_bufferText->get_text_after_offset, text, offset, boundary, start, end);
}
gchar* GetTextBeforeOffset(AtkText* text, gint offset, AtkTextBoundary boundary, gint* start,
                           gint* end) {
  return AskAroundOffset(g_bufferText->get_text_before_offset, text, offset, boundary, start, end);
}
gchar* GetStringAtOffset(AtkText* text, gint offset, AtkTextGranularity granularity, gint* start,
                         gint* end) {
  // Takes a granularity where the others take a boundary, so it cannot go through AskAroundOffset.
  const Offsets o(text);
  gchar* found = g_bufferText->get_string_at_offset(text, o.Start(offset), granularity, start, end);
  if (found) o.Text(start, end);
  return found;
}

gint GetCaretOffset(AtkText* text) {
  return Offsets(text).Text(g_bufferText->get_caret_offset(text));
}

gboolean SetCaretOffset(AtkText* text, gint offset) {
  // A caret asked for at a break lands after it, at the start of the next display line.
  return g_bufferText->set_caret_offset(text, Offsets(text).Start(offset));
}

gint GetOffsetAtPoint(AtkText* text, gint x, gint y, AtkCoordType coords) {
  return Offsets(text).Text(g_bufferText->get_offset_at_point(text, x, y, coords));
}

void GetCharacterExtents(AtkText* text, gint offset, gint* x, gint* y, gint* width, gint* height,
                         AtkCoordType coords) {
  g_bufferText->get_character_extents(text, Offsets(text).Start(offset), x, y, width, height,
                                      coords);
}

gchar* GetSelection(AtkText* text, gint selection, gint* start, gint* end) {
  gchar* selected = g_bufferText->get_selection(text, selection, start, end);
  Offsets(text).Text(start, end);
  return selected;
}

gboolean AddSelection(AtkText* text, gint start, gint end) {
  // The hidden break at either edge stays outside the selection, since the start lies after it and
  // the end before it.
  const auto [from, to] = Offsets(text).Range(start, end);
  return g_bufferText->add_selection(text, from, to);
}

gboolean SetSelection(AtkText* text, gint selection, gint start, gint end) {
  const auto [from, to] = Offsets(text).Range(start, end);
  return g_bufferText->set_selection(text, selection, from, to);
}

AtkAttributeSet* GetRunAttributes(AtkText* text, gint offset, gint* start, gint* end) {
  const Offsets o(text);
  AtkAttributeSet* attributes = g_bufferText->get_run_attributes(text, o.Start(offset), start, end);
  o.Text(start, end);
  return attributes;
}

void GetRangeExtents(AtkText* text, gint start, gint end, AtkCoordType coords,
                     AtkTextRectangle* rect) {
  const auto [from, to] = Offsets(text).Range(start, end);
  g_bufferText->get_range_extents(text, from, to, coords, rect);
}

gboolean ScrollSubstringTo(AtkText* text, gint start, gint end, AtkScrollType type) {
  const auto [from, to] = Offsets(text).Range(start, end);
  return g_bufferText->scroll_substring_to(text, from, to, type);
}

gboolean ScrollSubstringToPoint(AtkText* text, gint start, gint end, AtkCoordType coords, gint x,
                                gint y) {
  const auto [from, to] = Offsets(text).Range(start, end);
  return g_bufferText->scroll_substring_to_point(text, from, to, coords, x, y);
}

void InitText(AtkTextIface* iface) {
  // Has to come first, as the checks below read it. The wrappers must call this parent table:
  // going through the accessible's own table would land in them again and recurse without end.
  g_bufferText = static_cast<AtkTextIface*>(g_type_interface_peek_parent(iface));
  iface->get_text = GetText;
  iface->get_character_count = GetCharacterCount;
  iface->get_character_at_offset = GetCharacterAtOffset;
  iface->get_text_at_offset = GetTextAtOffset;
  iface->get_text_after_offset = GetTextAfterOffset;
  iface->get_text_before_offset = GetTextBeforeOffset;
  iface->get_caret_offset = GetCaretOffset;
  iface->set_caret_offset = SetCaretOffset;
  iface->get_offset_at_point = GetOffsetAtPoint;
  iface->get_character_extents = GetCharacterExtents;
  iface->get_selection = GetSelection;
  iface->add_selection = AddSelection;
  iface->set_selection = SetSelection;
  iface->get_run_attributes = GetRunAttributes;
  // What GTK leaves to ATK's defaults, which ask the entries above, stays so.
  if (g_bufferText->get_string_at_offset) iface->get_string_at_offset = GetStringAtOffset;
  if (g_bufferText->get_range_extents) iface->get_range_extents = GetRangeExtents;
  if (g_bufferText->scroll_substring_to) iface->scroll_substring_to = ScrollSubstringTo;
  if (g_bufferText->scroll_substring_to_point)
    iface->scroll_substring_to_point = ScrollSubstringToPoint;
}

// ---- AtkEditableText (only an editable view is edited, and it is never broken) ----------------

gboolean SetRunAttributes(AtkEditableText* text, AtkAttributeSet* attributes, gint start,
                          gint end) {
  const auto [from, to] = Offsets(text).Range(start, end);
  return g_bufferEditable->set_run_attributes(text, attributes, from, to);
}

void InsertText(AtkEditableText* text, const gchar* string, gint length, gint* position) {
  const Offsets o(text);
  // GTK gets a local copy, so a buffer offset never reaches the caller's position.
  gint at = o.Start(*position);
  g_bufferEditable->insert_text(text, string, length, &at);
}

// Copying works on a read-only view too, so this range can span breaks.
void CopyText(AtkEditableText* text, gint start, gint end) {
  const auto [from, to] = Offsets(text).Range(start, end);
  g_bufferEditable->copy_text(text, from, to);
}

void CutText(AtkEditableText* text, gint start, gint end) {
  const auto [from, to] = Offsets(text).Range(start, end);
  g_bufferEditable->cut_text(text, from, to);
}

void DeleteText(AtkEditableText* text, gint start, gint end) {
  const auto [from, to] = Offsets(text).Range(start, end);
  g_bufferEditable->delete_text(text, from, to);
}

void PasteText(AtkEditableText* text, gint position) {
  g_bufferEditable->paste_text(text, Offsets(text).Start(position));
}

void InitEditableText(AtkEditableTextIface* iface) {
  g_bufferEditable = static_cast<AtkEditableTextIface*>(g_type_interface_peek_parent(iface));
  iface->set_run_attributes = SetRunAttributes;
  iface->insert_text = InsertText;
  iface->copy_text = CopyText;
  iface->cut_text = CutText;
  iface->delete_text = DeleteText;
  iface->paste_text = PasteText;
}

// ---- Events -----------------------------------------------------------------------------------
// GTK's accessible tells changes of the buffer; this one tells those of the text. Placing a
// break, or laying the pieces out again, changes the buffer and not the text: nothing is told.

// The text offset of the mark.
int TextAt(const Offsets& o, GtkTextBuffer* buffer, GtkTextMark* mark) {
  GtkTextIter iter;
  gtk_text_buffer_get_iter_at_mark(buffer, &iter, mark);
  return o.Text(gtk_text_iter_get_offset(&iter));
}

// Compares the caret and the selection's other end with those last told and signals only a
// difference. When the pieces are laid out again and both return to the same text offsets,
// listeners hear nothing.
void TellCaret(gpointer accessible, GtkTextBuffer* buffer) {
  auto* self = static_cast<DuiPiecesAccessible*>(accessible);
  const Offsets o(accessible);
  const int caret = TextAt(o, buffer, gtk_text_buffer_get_insert(buffer));
  const int bound = TextAt(o, buffer, gtk_text_buffer_get_selection_bound(buffer));
  if (caret == self->caret && bound == self->bound) return;
  const bool moved = caret != self->caret;
  // A selection counts as changed if there was one before or is one now. From caret and bound 5/5
  // to 8/8 only the caret moved; from 5/5 to 8/5 both signals go out; from 8/5 to 8/8 only the
  // selection's.
  const bool selection = self->caret != self->bound || caret != bound;
  // Stored before the signals go out, so that a listener whose reaction leads back here is
  // compared with the new values.
  self->caret = caret;
  self->bound = bound;
  if (moved) g_signal_emit_by_name(accessible, "text-caret-moved", caret);
  if (selection) g_signal_emit_by_name(accessible, "text-selection-changed");
}

// Runs after the insertion, when the iterator stands behind the new characters.
void OnInserted(GtkTextBuffer* buffer, GtkTextIter* end, gchar* text, gint bytes,
                gpointer accessible) {
  const Offsets o(accessible);
  if (o.Quiet()) return;
  // The signal counts bytes, the accessible counts characters.
  const int length = static_cast<int>(g_utf8_strlen(text, bytes));
  // The start is found in the buffer first and then converted. Appending 20 characters to a text
  // of 1500 with one break leaves the iterator at 1521; 1501 is the start there, and 1500 is told.
  g_signal_emit_by_name(accessible, "text-changed::insert",
                        o.Text(gtk_text_iter_get_offset(end) - length), length);
  // An insertion carries the marks along without a mark-set signal, so the caret has to be looked
  // at here.
  TellCaret(accessible, buffer);
}

// Before the characters go, so that a listener can still read them.
void OnDeleting(GtkTextBuffer*, GtkTextIter* start, GtkTextIter* end, gpointer accessible) {
  const Offsets o(accessible);
  if (o.Quiet()) return;
  const int from = o.Text(gtk_text_iter_get_offset(start));
  const int to = o.Text(gtk_text_iter_get_offset(end));
  // A range that holds nothing but a break converts to an empty one and is not told.
  if (to > from) g_signal_emit_by_name(accessible, "text-changed::delete", from, to - from);
}

// The caret waits for this second handler because the marks move only when the characters are
// gone.
void OnDeleted(GtkTextBuffer* buffer, GtkTextIter*, GtkTextIter*, gpointer accessible) {
  if (!Offsets(accessible).Quiet()) TellCaret(accessible, buffer);
}

// The signal comes for any mark of the buffer, such as the temporary one Rebuild scrolls to; only
// the two ends of the selection matter.
void OnMarkSet(GtkTextBuffer* buffer, GtkTextIter*, GtkTextMark* mark, gpointer accessible) {
  if (mark != gtk_text_buffer_get_insert(buffer) &&
      mark != gtk_text_buffer_get_selection_bound(buffer))
    return;
  if (!Offsets(accessible).Quiet()) TellCaret(accessible, buffer);
}

GtkTextBuffer* BufferOf(GtkAccessible* accessible) {
  GtkWidget* view = gtk_accessible_get_widget(accessible);
  return view ? gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)) : nullptr;
}

// The classes above GTK's text view accessible do their part; its own part (listening to the
// buffer) is done here instead.
void WidgetSet(GtkAccessible* accessible) {
  // Calling the direct parent instead would connect GTK's own listeners as well, and changes would
  // also be told in buffer offsets.
  auto* above = GTK_ACCESSIBLE_CLASS(g_type_class_peek(GTK_TYPE_CONTAINER_ACCESSIBLE));
  if (above && above->widget_set) above->widget_set(accessible);
  GtkTextBuffer* buffer = BufferOf(accessible);
  if (!buffer) return;
  // The buffer changes in the signal's default handler. Connecting after it shows the new state,
  // connecting before it shows the old one, so delete-range needs both.
  g_signal_connect_after(buffer, "insert-text", G_CALLBACK(OnInserted), accessible);
  g_signal_connect(buffer, "delete-range", G_CALLBACK(OnDeleting), accessible);
  g_signal_connect_after(buffer, "delete-range", G_CALLBACK(OnDeleted), accessible);
  g_signal_connect_after(buffer, "mark-set", G_CALLBACK(OnMarkSet), accessible);
  auto* self = reinterpret_cast<DuiPiecesAccessible*>(accessible);
  const Offsets o(accessible);
  // Taken without a signal, so that the first event later is measured against the real caret and
  // not against 0.
  self->caret = TextAt(o, buffer, gtk_text_buffer_get_insert(buffer));
  self->bound = TextAt(o, buffer, gtk_text_buffer_get_selection_bound(buffer));
  // Announces the text already there as inserted. The count is asked through the ATK interface, so
  // it leaves the breaks out.
  g_signal_emit_by_name(accessible, "text-changed::insert", 0,
                        atk_text_get_character_count(ATK_TEXT(accessible)));
}

void WidgetUnset(GtkAccessible* accessible) {
  if (GtkTextBuffer* buffer = BufferOf(accessible)) {
    // The handlers were connected with the accessible as their data, so this removes them
    // together. Left connected, they could run with a freed accessible.
    g_signal_handlers_disconnect_by_data(buffer, accessible);
    g_signal_emit_by_name(accessible, "text-changed::delete", 0,
                          atk_text_get_character_count(ATK_TEXT(accessible)));
  }
  // Called last, the reverse of WidgetSet, after the buffer has been reached through the widget.
  auto* above = GTK_ACCESSIBLE_CLASS(g_type_class_peek(GTK_TYPE_CONTAINER_ACCESSIBLE));
  if (above && above->widget_unset) above->widget_unset(accessible);
}

void dui_pieces_accessible_class_init(DuiPiecesAccessibleClass* klass) {
  GtkAccessibleClass* accessible = GTK_ACCESSIBLE_CLASS(klass);
  accessible->widget_set = WidgetSet;
  accessible->widget_unset = WidgetUnset;
}

void dui_pieces_accessible_init(DuiPiecesAccessible* self) { self->caret = self->bound = 0; }

}  // namespace

// The new widget carries a floating reference, which the container it is added to takes over.
GtkWidget* NewWrapPiecesView() {
  GtkWidget* view = GTK_WIDGET(g_object_new(dui_pieces_view_get_type(), nullptr));
  // The buffer and the pieces are there before any accessible is made: GTK hands a buffer set
  // later to its own accessible's listeners, which tell buffer offsets.
  WrapPieces::Of(GTK_TEXT_VIEW(view));
  return view;
}
