// A read-only text view that shows a long, growing text (a transcript) in pieces. GTK lays out
// and shapes a paragraph whole whenever it changes, so a text that is one paragraph makes each
// update cost time in proportion to the whole text. Here the last paragraph is broken once it
// is longer than a piece, by a hidden line break placed where the view wraps the line anyway:
// the view looks as with one paragraph, and an update lays out only the last piece. GTK leaves
// hidden text out of what the view copies and drags, and the view's accessible counts without
// them (WrapPiecesView.h), so the breaks never leave the view; offsets convert between the text
// and the buffer.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <string_view>

#include "platform/ui/PieceBreaks.h"

class WrapPieces {
 public:
  // The length (characters) beyond which the last paragraph is broken at a wrap.
  static constexpr int kPieceChars = 1000;

  // The pieces of `view`, made on first use; they live as long as the view.
  static WrapPieces& Of(GtkTextView* view);
  WrapPieces(const WrapPieces&) = delete;
  WrapPieces& operator=(const WrapPieces&) = delete;

  // Shows `text` where `shown` was: the part both begin with stays, the rest is replaced.
  void Show(const std::wstring& shown, const std::wstring& text);
  // Only a read-only view is broken (the user's edits would move the breaks off the wraps).
  void SetBreaking(bool on);
  // The wraps moved (a new font): the pieces are laid out again once the loop is idle.
  void Relayout();
  // True while a break is placed or the pieces are laid out again: the buffer changes, the
  // text does not.
  bool Busy() const { return m_busy; }
  int BreakCount() const { return m_breaks.Count(); }

  // The selected characters of the text (start == end: the caret); Select puts the caret at
  // the end, as a selection made by dragging forward.
  void Select(int start, int end);
  void GetSelection(int& start, int& end) const;

  int ToBuffer(int at, PieceBreaks::Side side) const { return m_breaks.ToBuffer(at, side); }
  int ToText(int offset) const { return m_breaks.ToText(offset); }

 private:
  explicit WrapPieces(GtkTextView* view);
  ~WrapPieces();
  static void Free(gpointer self) { delete static_cast<WrapPieces*>(self); }
  bool CanBreak() const;
  void Append(std::wstring_view text);
  void BreakLastParagraph();
  void Rebuild();

  GtkTextView* m_view;
  GtkTextTag* m_hidden;
  PieceBreaks m_breaks;
  bool m_breaking = false, m_busy = false;
  int m_width = 0;       // the view's width the breaks were placed for
  guint m_relayout = 0;  // the idle that lays the pieces out again
};
