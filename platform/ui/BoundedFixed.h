#pragma once
// A GtkFixed whose size is its own size request: children placed partly outside it (a page
// sliding in) never make it, or the window around it, grow.
typedef struct _GtkWidget GtkWidget;

GtkWidget* NewBoundedFixed();
