// The text view of a rich edit, which shows its text in pieces (WrapPieces.h). Accessibility
// sees the text itself: the character count, the offsets of every text query, the caret, the
// selections and the change events leave the hidden breaks out, so a screen reader working by
// offsets reads and selects what the user sees.
#pragma once

#include <gtk/gtk.h>

// A new text view with that accessible text (a GtkTextView in every other respect).
GtkWidget* NewWrapPiecesView();
