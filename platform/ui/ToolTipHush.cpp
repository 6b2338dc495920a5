/*
 * Remembers which controls the last press hushed, so that pointer movement can bring their
 * tooltips back. Both functions work on one list shared by all windows, and a life token guards
 * each stored pointer.
 */
#include "platform/ui/ToolTipHush.h"

#include <memory>
#include <utility>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/PaintManager.h"

namespace {

struct Hushed {
  CControlUI* control;
  std::weak_ptr<int> alive;
};

// The one pointer hushes one chain of controls at a time (UI thread only).
std::vector<Hushed>& HushedControls() {
  static auto* hushed = new std::vector<Hushed>;
  return *hushed;
}

void Unhush(const Hushed& h) {
  if (!h.alive.expired()) h.control->SetToolTipHushed(false);
}

}  // namespace

void HushToolTipsAt(CPaintManagerUI& manager, POINT pt) {
  std::vector<Hushed>& hushed = HushedControls();
  // The old chain is released first; a control in both chains would otherwise lose its new hush.
  for (const Hushed& h : hushed) Unhush(h);
  hushed.clear();
  for (CControlUI* c = manager.FindControl(pt); c; c = c->GetParent()) {
    if (c->GetToolTip().empty()) continue;
    c->SetToolTipHushed(true);
    hushed.push_back({c, c->GetLifeToken()});
  }
}

void PointerMovedTo(const CPaintManagerUI* manager, POINT pt) {
  std::vector<Hushed>& hushed = HushedControls();
  if (hushed.empty()) return;
  std::vector<Hushed> kept;
  for (Hushed& h : hushed) {
    // The token is tested first because the control may only be touched while it lives.
    const bool over = !h.alive.expired() && manager && h.control->GetManager() == manager &&
                      PtInRect(h.control->GetPos(), pt);
    if (over)
      kept.push_back(std::move(h));
    else
      Unhush(h);
  }
  hushed = std::move(kept);
}
