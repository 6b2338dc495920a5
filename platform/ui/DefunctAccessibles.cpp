#include "platform/ui/DefunctAccessibles.h"

#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include <array>
#include <utility>
#include <vector>

namespace {

using RefStateSet = AtkStateSet* (*)(AtkObject*);

// One wrapper per accessible class, each calling that class's own state query: a subclass that
// chains up through its parent class's pointer reaches the parent's wrapper, as before.
constexpr size_t kMaxClasses = 512;
std::array<RefStateSet, kMaxClasses> g_originals{};

AtkStateSet* DefunctStates() {
  AtkStateSet* states = atk_state_set_new();
  atk_state_set_add_state(states, ATK_STATE_DEFUNCT);
  return states;
}

// Without its widget an accessible is defunct, whatever its class would have said (some raise a
// critical of their own when asked).
template <size_t N>
AtkStateSet* AnswerDefunctWhenGone(AtkObject* accessible) {
  if (GTK_IS_ACCESSIBLE(accessible) && !gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible)))
    return DefunctStates();
  if (AtkStateSet* states = g_originals[N](accessible)) return states;
  return DefunctStates();
}

template <size_t... N>
constexpr std::array<RefStateSet, sizeof...(N)> MakeWrappers(std::index_sequence<N...>) {
  return {&AnswerDefunctWhenGone<N>...};
}
const std::array<RefStateSet, kMaxClasses> kWrappers =
    MakeWrappers(std::make_index_sequence<kMaxClasses>{});

void CollectDescendants(GType type, std::vector<GType>& types) {
  types.push_back(type);
  guint count = 0;
  GType* children = g_type_children(type, &count);
  for (guint i = 0; i < count; ++i) CollectDescendants(children[i], types);
  g_free(children);
}

bool IsWrapper(RefStateSet f) {
  for (RefStateSet w : kWrappers)
    if (w == f) return true;
  return false;
}

}  // namespace

void GuardDefunctAccessibles() {
  static bool done = false;
  if (done) return;
  done = true;
  // The toolkit registers a widget's accessible type only when the widget's class is first set
  // up: the accessible types are registered now, so a dialog opened later (the file chooser's)
  // finds its classes guarded.
  const GType kinds[] = {
      GTK_TYPE_ARROW_ACCESSIBLE,
      GTK_TYPE_BOOLEAN_CELL_ACCESSIBLE,
      GTK_TYPE_BUTTON_ACCESSIBLE,
      GTK_TYPE_CELL_ACCESSIBLE,
      GTK_TYPE_CHECK_MENU_ITEM_ACCESSIBLE,
      GTK_TYPE_COMBO_BOX_ACCESSIBLE,
      GTK_TYPE_CONTAINER_ACCESSIBLE,
      GTK_TYPE_CONTAINER_CELL_ACCESSIBLE,
      GTK_TYPE_ENTRY_ACCESSIBLE,
      GTK_TYPE_EXPANDER_ACCESSIBLE,
      GTK_TYPE_FLOW_BOX_ACCESSIBLE,
      GTK_TYPE_FLOW_BOX_CHILD_ACCESSIBLE,
      GTK_TYPE_FRAME_ACCESSIBLE,
      GTK_TYPE_ICON_VIEW_ACCESSIBLE,
      GTK_TYPE_IMAGE_ACCESSIBLE,
      GTK_TYPE_IMAGE_CELL_ACCESSIBLE,
      GTK_TYPE_LABEL_ACCESSIBLE,
      GTK_TYPE_LEVEL_BAR_ACCESSIBLE,
      GTK_TYPE_LINK_BUTTON_ACCESSIBLE,
      GTK_TYPE_LIST_BOX_ACCESSIBLE,
      GTK_TYPE_LIST_BOX_ROW_ACCESSIBLE,
      GTK_TYPE_LOCK_BUTTON_ACCESSIBLE,
      GTK_TYPE_MENU_ACCESSIBLE,
      GTK_TYPE_MENU_BUTTON_ACCESSIBLE,
      GTK_TYPE_MENU_ITEM_ACCESSIBLE,
      GTK_TYPE_MENU_SHELL_ACCESSIBLE,
      GTK_TYPE_NOTEBOOK_ACCESSIBLE,
      GTK_TYPE_NOTEBOOK_PAGE_ACCESSIBLE,
      GTK_TYPE_PANED_ACCESSIBLE,
      GTK_TYPE_POPOVER_ACCESSIBLE,
      GTK_TYPE_PROGRESS_BAR_ACCESSIBLE,
      GTK_TYPE_RADIO_BUTTON_ACCESSIBLE,
      GTK_TYPE_RADIO_MENU_ITEM_ACCESSIBLE,
      GTK_TYPE_RANGE_ACCESSIBLE,
      GTK_TYPE_RENDERER_CELL_ACCESSIBLE,
      GTK_TYPE_SCALE_ACCESSIBLE,
      GTK_TYPE_SCALE_BUTTON_ACCESSIBLE,
      GTK_TYPE_SCROLLED_WINDOW_ACCESSIBLE,
      GTK_TYPE_SPINNER_ACCESSIBLE,
      GTK_TYPE_SPIN_BUTTON_ACCESSIBLE,
      GTK_TYPE_STACK_ACCESSIBLE,
      GTK_TYPE_STATUSBAR_ACCESSIBLE,
      GTK_TYPE_SWITCH_ACCESSIBLE,
      GTK_TYPE_TEXT_CELL_ACCESSIBLE,
      GTK_TYPE_TEXT_VIEW_ACCESSIBLE,
      GTK_TYPE_TOGGLE_BUTTON_ACCESSIBLE,
      GTK_TYPE_TOPLEVEL_ACCESSIBLE,
      GTK_TYPE_TREE_VIEW_ACCESSIBLE,
      GTK_TYPE_WIDGET_ACCESSIBLE,
      GTK_TYPE_WINDOW_ACCESSIBLE,
  };
  for (GType kind : kinds) g_type_ensure(kind);
  std::vector<GType> types;
  CollectDescendants(GTK_TYPE_ACCESSIBLE, types);
  // Every class is set up (parents first, in this order) before any pointer is replaced, so each
  // holds the toolkit's own query when it is read.
  std::vector<AtkObjectClass*> classes;
  for (GType type : types)
    classes.push_back(ATK_OBJECT_CLASS(g_type_class_ref(type)));  // kept: classes stay as set
  size_t next = 0;
  for (AtkObjectClass* klass : classes) {
    if (!klass->ref_state_set || IsWrapper(klass->ref_state_set)) continue;
    if (next == kMaxClasses) {
      g_warning("more accessible classes than the defunct guard has room for");
      break;
    }
    g_originals[next] = klass->ref_state_set;
    klass->ref_state_set = kWrappers[next];
    ++next;
  }
}
