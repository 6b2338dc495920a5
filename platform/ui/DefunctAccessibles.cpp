#include "platform/ui/DefunctAccessibles.h"

#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

namespace {

using RefStateSet = AtkStateSet* (*)(AtkObject*);
RefStateSet g_windowStates = nullptr;
RefStateSet g_popoverStates = nullptr;

AtkStateSet* DefunctStates() {
  AtkStateSet* states = atk_state_set_new();
  atk_state_set_add_state(states, ATK_STATE_DEFUNCT);
  return states;
}

AtkStateSet* WindowStates(AtkObject* accessible) {
  if (!gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible))) return DefunctStates();
  return g_windowStates(accessible);
}

AtkStateSet* PopoverStates(AtkObject* accessible) {
  if (!gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible))) return DefunctStates();
  return g_popoverStates(accessible);
}

// Replaces the class's state query; subclasses set up later inherit the replacement.
void Guard(GType type, RefStateSet& original, RefStateSet replacement) {
  auto* klass = ATK_OBJECT_CLASS(g_type_class_ref(type));
  if (klass->ref_state_set != replacement) {
    original = klass->ref_state_set;
    if (original) klass->ref_state_set = replacement;
  }
  // The class reference is kept: the class must stay as it was set up here.
}

}  // namespace

void GuardDefunctAccessibles() {
  Guard(GTK_TYPE_WINDOW_ACCESSIBLE, g_windowStates, WindowStates);
  Guard(GTK_TYPE_POPOVER_ACCESSIBLE, g_popoverStates, PopoverStates);
}
