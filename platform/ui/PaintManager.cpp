/*
 * Keeps a window's control tree laid out and its listeners informed, beside skin, archive and DPI
 * settings that the whole process shares behind one mutex. Changes go through NeedUpdate, which
 * marks the layout stale and queues one idle pass once a host widget exists; UpdateLayout then
 * positions the controls and places their widgets. RealizeInto supplies that host, and ReleaseHost
 * has to withdraw it before the widgets go. Notifications reach the listeners at once, or travel
 * through the window's message queue as a heap record guarded by liveness tokens.
 */
#include "platform/ui/PaintManager.h"

#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "platform/text.h"
#include "platform/ui/DPI.h"
#include "platform/ui/DefunctAccessibles.h"
#include "platform/ui/ImageString.h"
#include "platform/ui/ResourceArchive.h"

namespace {

// The mutex guards every field and is not recursive, so code holding it must not call a method
// that locks it again. Settings are copied out and used unlocked.
struct Globals {
  std::mutex mutex;
  std::wstring instancePath, resourcePath, skinExtension = L".skin";
  std::shared_ptr<ResourceArchive> archive;
  bool hasScreen = false;
  int dpi = 96;
  std::set<CPaintManagerUI*> managers;
};

// Never freed, so a manager destroyed during static destruction still finds it.
Globals& G() {
  static Globals* g = new Globals;
  return *g;
}

// The payload of a posted notification. The weak pointers own nothing; they tell whether manager
// and msg.pSender may still be dereferenced.
struct AsyncNotify {
  CPaintManagerUI* manager;
  std::weak_ptr<int> managerAlive;
  std::weak_ptr<int> senderAlive;
  TNotifyUI msg;
};

std::optional<std::string> ReadPlainFile(const std::wstring& path) {
  // "skin/../default/x.png" is resolved by name: the skin folder itself need not exist.
  std::filesystem::path p = std::filesystem::path(text::ToPathBytes(path)).lexically_normal();
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

// Each manager's liveness token, for asynchronous notifications that outlive it.
namespace {
std::map<const CPaintManagerUI*, std::shared_ptr<int>>& Tokens() {
  static auto* tokens = new std::map<const CPaintManagerUI*, std::shared_ptr<int>>;
  return *tokens;
}
// Makes the token on first use. The map holds the only strong reference, so erasing the entry
// expires every weak copy at once.
std::shared_ptr<int>& ManagerToken(const CPaintManagerUI* m) {
  auto& t = Tokens()[m];
  if (!t) t = std::make_shared<int>(0);
  return t;
}
}  // namespace

// A new manager starts at the DPI last set for the process and registers itself for later changes.
CPaintManagerUI::CPaintManagerUI() : m_dpi(std::make_unique<CDPI>()) {
  std::lock_guard<std::mutex> lock(G().mutex);
  m_dpi->SetScale(G().dpi);
  G().managers.insert(this);
}

CPaintManagerUI::~CPaintManagerUI() {
  {
    std::lock_guard<std::mutex> lock(G().mutex);
    G().managers.erase(this);
  }
  // Expiring the token first stops queued notifications, and a SendNotify loop still on the stack,
  // from touching this object.
  Tokens().erase(this);
  // Nothing deleted below may queue a layout for a manager that is going away.
  m_host = nullptr;
  CControlUI* root = m_root;
  // Cleared before the delete, so code run by the dying tree finds no root here.
  m_root = nullptr;
  delete root;
  // A queued pass would otherwise call IdleLayout with a freed manager.
  if (m_idleSource) g_source_remove(m_idleSource);
  for (auto& [name, pixbuf] : m_images)
    if (pixbuf) g_object_unref(pixbuf);
}

// ---- Process-wide settings ----------------------------------------------------------------

void CPaintManagerUI::SetInstancePath(const std::wstring& path) {
  std::lock_guard<std::mutex> lock(G().mutex);
  G().instancePath = path;
}
std::wstring CPaintManagerUI::GetInstancePath() {
  std::lock_guard<std::mutex> lock(G().mutex);
  return G().instancePath;
}
void CPaintManagerUI::SetResourcePath(const std::wstring& path) {
  std::lock_guard<std::mutex> lock(G().mutex);
  G().resourcePath = path;
  // LoadResource joins and tests paths with '/' only, so backslashes are converted once here.
  for (auto& c : G().resourcePath)
    if (c == L'\\') c = L'/';
}
std::wstring CPaintManagerUI::GetResourcePath() {
  std::lock_guard<std::mutex> lock(G().mutex);
  return G().resourcePath;
}
void CPaintManagerUI::SetSkinFileExtension(const std::wstring& ext) {
  std::lock_guard<std::mutex> lock(G().mutex);
  G().skinExtension = ext;
}

bool CPaintManagerUI::SetResourceZip(const void* data, size_t size, const std::wstring& password,
                                     bool) {
  // A null result is stored too: the archive used before is dropped and the call returns false.
  auto archive = ResourceArchive::FromMemory(data, size, password);
  SetResourceZip(archive);
  return archive != nullptr;
}

void CPaintManagerUI::SetResourceZip(std::shared_ptr<ResourceArchive> archive) {
  std::lock_guard<std::mutex> lock(G().mutex);
  G().archive = std::move(archive);
}

// Returns a shared reference, so a reader keeps its archive alive even if another one is set
// meanwhile.
std::shared_ptr<ResourceArchive> CPaintManagerUI::GetResourceZip() {
  std::lock_guard<std::mutex> lock(G().mutex);
  return G().archive;
}

// Full paths go straight to disk. Other names try the archive first, then the skin folder, so a
// file the archive lacks can still come from disk. An empty name gives nullopt, as does an archive
// miss with no folder set.
std::optional<std::string> CPaintManagerUI::LoadResource(const std::wstring& name, bool fullPath) {
  if (name.empty()) return std::nullopt;
  if (fullPath || name[0] == L'/') return ReadPlainFile(name);
  std::wstring folder = GetResourcePath();
  if (!folder.empty() && folder.back() != L'/') folder += L'/';
  std::wstring normal = NormaliseResourceName(name);
  // A normalised name such as ../default/x.png leaves the skin folder, so the archive is not
  // asked; with the folder /app/skin/ the file read is /app/default/x.png.
  if (normal.rfind(L"../", 0) != 0) {
    if (auto archive = GetResourceZip())
      if (auto bytes = archive->Read(normal)) return bytes;
  }
  if (folder.empty()) return std::nullopt;
  return ReadPlainFile(folder + normal);
}

bool CPaintManagerUI::InitToolkit() {
  // Must come before gtk_init_check, which picks the backend. The final 0 keeps a value the user
  // has already set.
  setenv("GDK_BACKEND", "x11", 0);
  // Font set-up (fontconfig) starts on a thread of its own when the font map is made, so it runs
  // while GTK starts instead of when the first label is measured.
  pango_cairo_font_map_get_default();
  bool ok = gtk_init_check(nullptr, nullptr);
  // The toolkit's own transitions are off: a key typed while the file chooser's location bar
  // was still sliding in went to its unmapped entry (a critical, and the key was lost). The
  // windows' own animations are timer-driven and stay.
  if (ok) {
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
    GuardDefunctAccessibles();
  }
  std::lock_guard<std::mutex> lock(G().mutex);
  G().hasScreen = ok;
  return ok;
}

bool CPaintManagerUI::HasScreen() {
  std::lock_guard<std::mutex> lock(G().mutex);
  return G().hasScreen;
}

int CPaintManagerUI::MessageLoop() { return RunMessageLoop(); }

// Runs no destructor, so it suits only plain-data records such as MenuCmd.
void CPaintManagerUI::DeletePtr(void* ptr) { ::operator delete(ptr); }

void CPaintManagerUI::SetAllDPI(int dpi) {
  std::vector<CPaintManagerUI*> managers;
  {
    std::lock_guard<std::mutex> lock(G().mutex);
    G().dpi = dpi > 0 ? dpi : 96;
    managers.assign(G().managers.begin(), G().managers.end());
  }
  for (auto* m : managers) {
    m->m_dpi->SetScale(dpi);
    // Scaled from the unscaled initial size, not the current one, so repeated changes do not pile
    // up rounding: 400 becomes 600 at 144 DPI and 400 again at 96.
    m->m_clientSize = {m->ScaleValue(m->m_initSize.cx), m->ScaleValue(m->m_initSize.cy)};
    m->NeedUpdate();
  }
}

CDPI* CPaintManagerUI::GetDPIObj() { return m_dpi.get(); }
int CPaintManagerUI::GetDPI() const { return m_dpi->GetDPI(); }
int CPaintManagerUI::GetScale() const { return m_dpi->GetScale(); }
int CPaintManagerUI::ScaleValue(int v) const { return m_dpi->Scale(v); }

// ---- One window ---------------------------------------------------------------------------

void CPaintManagerUI::Init(HWND hwnd, const std::wstring&) { m_hwnd = hwnd; }

// Takes ownership of root and deletes the tree it replaces. Attaching the current root again only
// rebinds it and forces a layout; null is refused and the old tree stays.
bool CPaintManagerUI::AttachDialog(CControlUI* root) {
  if (!root) return false;
  if (m_root && m_root != root) delete m_root;
  m_root = root;
  root->SetManager(this, nullptr);
  m_firstLayout = true;
  NeedUpdate();
  return true;
}

void CPaintManagerUI::SetInitSize(int cx, int cy) {
  m_initSize = {cx, cy};
  m_clientSize = {ScaleValue(cx), ScaleValue(cy)};
  NeedUpdate();
}

void CPaintManagerUI::SetWindowAttribute(const std::wstring& name, const std::wstring& value) {
  // Without a comma the one number serves for both, so a roundcorner of 5 means 5 by 5.
  auto pair = [&](int& a, int& b) {
    a = ParseInt(value);
    size_t comma = value.find(L',');
    b = comma == std::wstring::npos ? a : ParseInt(value.substr(comma + 1));
  };
  if (name == L"size") {
    int cx, cy;
    pair(cx, cy);
    SetInitSize(cx, cy);
  } else if (name == L"caption") {
    RECT rc;
    // A value that does not parse leaves the earlier caption in place.
    if (ParseRect(value, rc)) m_caption = rc;
  } else if (name == L"roundcorner") {
    pair(m_roundCorner.cx, m_roundCorner.cy);
  } else if (name == L"shadowsize") {
    m_shadowSize = std::max(0, ParseInt(value));
  }
}

void CPaintManagerUI::SetOpacity(int opacity) {
  // Maps 0..255 to GTK's 0.0..1.0 on the whole top-level window, so 51 gives 0.2. Before there is
  // a host the call is dropped, not remembered.
  if (m_host)
    gtk_widget_set_opacity(gtk_widget_get_toplevel(m_host), std::clamp(opacity, 0, 255) / 255.0);
}

CControlUI* CPaintManagerUI::FindControl(const std::wstring& name) const {
  return m_root ? FindSubControlByName(m_root, name) : nullptr;
}

CControlUI* CPaintManagerUI::FindSubControlByName(CControlUI* parent,
                                                  const std::wstring& name) const {
  if (!parent || name.empty()) return nullptr;
  CControlUI* found = nullptr;
  // The walk is not cut short at a match; testing found keeps the first one.
  parent->ForEach([&](CControlUI* c) {
    if (!found && c->GetName() == name) found = c;
  });
  return found;
}

CControlUI* CPaintManagerUI::FindControl(POINT pt) const {
  return m_root ? m_root->FindControlAt(pt) : nullptr;
}

void CPaintManagerUI::AddNotifier(INotifyUI* notifier) {
  // A notifier added twice would be called twice for each message. The list does not own its
  // entries.
  if (notifier && std::find(m_notifiers.begin(), m_notifiers.end(), notifier) == m_notifiers.end())
    m_notifiers.push_back(notifier);
}

void CPaintManagerUI::RemoveNotifier(INotifyUI* notifier) {
  m_notifiers.erase(std::remove(m_notifiers.begin(), m_notifiers.end(), notifier),
                    m_notifiers.end());
}

void CPaintManagerUI::SendNotify(CControlUI* control, const std::wstring& type, WPARAM wParam,
                                 LPARAM lParam, bool async) {
  TNotifyUI msg;
  msg.sType = type;
  msg.pSender = control;
  msg.wParam = wParam;
  msg.lParam = lParam;
  SendNotify(msg, async);
}

void CPaintManagerUI::AsyncNotifyDeleter(WPARAM, LPARAM lParam) {
  delete reinterpret_cast<AsyncNotify*>(lParam);
}

void CPaintManagerUI::DeliverAsyncNotify(LPARAM payload) {
  // Takes ownership, so the record is freed on every path and a payload may be delivered only
  // once.
  std::unique_ptr<AsyncNotify> n(reinterpret_cast<AsyncNotify*>(payload));
  if (n->managerAlive.expired()) return;
  // A notification sent without a control has no sender to outlive and passes.
  if (n->msg.pSender && n->senderAlive.expired()) return;  // the sender is gone: nothing to report
  n->manager->SendNotify(n->msg, false);
}

void CPaintManagerUI::SendNotify(TNotifyUI& msg, bool async) {
  msg.dwTimestamp = DWORD(g_get_monotonic_time() / 1000);
  // With no window there is no queue to post to, so an async request falls through and is
  // delivered at once.
  if (async && m_hwnd) {
    static std::once_flag once;
    std::call_once(once, [] { RegisterPayloadDeleter(WM_UI_ASYNC_NOTIFY, &AsyncNotifyDeleter); });
    auto* n =
        new AsyncNotify{this, ManagerToken(this),
                        msg.pSender ? msg.pSender->GetLifeToken() : std::weak_ptr<int>(), msg};
    PostMessage(m_hwnd, WM_UI_ASYNC_NOTIFY, 0, LPARAM(n));
    return;
  }
  std::weak_ptr<int> alive = ManagerToken(this);
  // Notify may change the list or even destroy this manager, so the loop walks a copy and checks
  // again before each call. The token is tested first because m_notifiers dies with the manager. A
  // notifier added meanwhile waits for the next message.
  auto notifiers = m_notifiers;
  for (auto* notifier : notifiers) {
    if (alive.expired()) return;
    if (std::find(m_notifiers.begin(), m_notifiers.end(), notifier) == m_notifiers.end()) continue;
    notifier->Notify(msg);
  }
}

void CPaintManagerUI::SendWindowInit() {
  // Without a root the call does nothing and does not use up the single "windowinit".
  if (m_windowInitSent || !m_root) return;
  // Set before sending, so a handler that leads back here does not send it twice. The layout runs
  // first so that handlers see final positions.
  m_windowInitSent = true;
  UpdateLayout();
  SendNotify(m_root, DUI_MSGTYPE_WINDOWINIT);
}

void CPaintManagerUI::AddFont(int id, const TFontInfo& font, bool isDefault) {
  m_fonts[id] = font;
  // The first font added serves as default until one is marked as such; a later marked font
  // replaces it.
  if (isDefault || m_defaultFont < 0) m_defaultFont = id;
}

// Returns null only when neither the id nor a default font exists.
const TFontInfo* CPaintManagerUI::GetFont(int id) const {
  auto it = m_fonts.find(id);
  if (it == m_fonts.end()) it = m_fonts.find(m_defaultFont);
  return it == m_fonts.end() ? nullptr : &it->second;
}

// Pango tries the families in order, so the fixed ones cover glyphs the skin's font lacks. The px
// suffix makes the size absolute, so Pango does not apply the font DPI again. A bold family F of
// size 14 at 150 % gives "F,Noto Sans CJK SC,Sans Bold 21px".
std::string CPaintManagerUI::GetPangoFontSpec(int id) const {
  const TFontInfo* font = GetFont(id);
  TFontInfo f = font ? *font : TFontInfo{};
  std::string spec;
  if (!f.family.empty()) spec = text::ToUtf8(f.family) + ",";
  spec += "Noto Sans CJK SC,Sans";
  if (f.bold) spec += " Bold";
  if (f.italic) spec += " Italic";
  spec += " " + std::to_string(std::max(1, ScaleValue(f.size))) + "px";
  return spec;
}

SIZE CPaintManagerUI::MeasureText(int fontId, const std::wstring& text, int wrapWidth) const {
  // The thread's default font map, which GTK draws with on the UI thread: fonts matched once.
  PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
  PangoLayout* layout = pango_layout_new(context);
  PangoFontDescription* desc = pango_font_description_from_string(GetPangoFontSpec(fontId).c_str());
  pango_layout_set_font_description(layout, desc);
  std::string t = text::ToUtf8(text);
  pango_layout_set_text(layout, t.c_str(), int(t.size()));
  if (wrapWidth > 0) {
    // Pango counts in units of 1/1024 pixel, so a width of 100 is passed as 102400.
    pango_layout_set_width(layout, wrapWidth * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  }
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  pango_font_description_free(desc);
  g_object_unref(layout);
  g_object_unref(context);
  return {w, h};
}

void CPaintManagerUI::AddDefaultAttributeList(const std::wstring& controlName,
                                              const std::wstring& list) {
  m_defaultAttributes[controlName] = list;
}

std::wstring CPaintManagerUI::GetDefaultAttributeList(const std::wstring& controlName) const {
  auto it = m_defaultAttributes.find(controlName);
  return it == m_defaultAttributes.end() ? L"" : it->second;
}

// The cache owns the picture; callers that keep it longer than the manager need their own
// reference.
GdkPixbuf* CPaintManagerUI::GetImage(const std::wstring& name, bool fullPath) {
  // The prefix keeps a skin name and an equal full path apart, as they may load different files.
  std::wstring key = (fullPath ? L"F|" : L"S|") + name;
  auto it = m_images.find(key);
  if (it != m_images.end()) return it->second;
  GdkPixbuf* pixbuf = nullptr;
  if (auto bytes = LoadResource(name, fullPath)) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes->data()),
                                bytes->size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      // The loader owns this pixbuf, so a reference is taken before the loader is released.
      pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
      if (pixbuf) g_object_ref(pixbuf);
    } else {
      gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
  }
  // Failures are stored as null too, so a missing image is not looked up again at each request.
  m_images[key] = pixbuf;
  return pixbuf;
}

int CPaintManagerUI::IdleLayout(void* data) {
  auto* self = static_cast<CPaintManagerUI*>(data);
  // Cleared before the layout, so a NeedUpdate made during it can queue a new pass and nobody
  // removes a source that is already ending.
  self->m_idleSource = 0;
  self->UpdateLayout();
  return G_SOURCE_REMOVE;
}

void CPaintManagerUI::NeedUpdate() {
  m_needUpdate = true;
  // A non-zero id means a pass is waiting, so ten changes in a row cost one layout. This priority
  // runs ahead of GTK's own resize and redraw.
  if (m_host && !m_idleSource)
    m_idleSource = g_idle_add_full(G_PRIORITY_HIGH_IDLE, reinterpret_cast<GSourceFunc>(&IdleLayout),
                                   this, nullptr);
}

void CPaintManagerUI::UpdateLayout() {
  if (!m_root || (!m_needUpdate && !m_firstLayout)) return;
  // Both flags are cleared before the work, so a change made during the layout stays marked for
  // the next one.
  m_needUpdate = false;
  m_firstLayout = false;
  m_root->SetPos({0, 0, m_clientSize.cx, m_clientSize.cy});
  // Without a host, positions are still computed; only the widgets are skipped.
  if (m_host) {
    m_root->PlaceWidgets({0, 0});
  }
}

void CPaintManagerUI::SetClientSize(int cx, int cy) {
  // A repeated report of the same size must not start another layout.
  if (m_clientSize.cx == cx && m_clientSize.cy == cy) return;
  m_clientSize = {cx, cy};
  NeedUpdate();
}

void CPaintManagerUI::RealizeInto(GtkWidget* fixed) {
  m_host = fixed;
  if (m_root) m_root->Realize(fixed);
  // Forced because new widgets need placing even when the control positions are already up to
  // date.
  m_needUpdate = true;
  UpdateLayout();
}

void CPaintManagerUI::ReleaseHost() {
  m_host = nullptr;
  if (m_idleSource) g_source_remove(m_idleSource);
  m_idleSource = 0;
}

// Drops the plain pointers to a control being destroyed, so that later lookups do not follow them.
void CPaintManagerUI::ControlDeleted(CControlUI* control) {
  if (m_focus == control) m_focus = nullptr;
  if (m_root == control) m_root = nullptr;
}

void CPaintManagerUI::SetFocus(CControlUI* control) {
  // Recorded even when the control has no widget yet; GTK's focus moves only for a realised one,
  // and null leaves it where it is.
  m_focus = control;
  if (control && control->GetWidget()) gtk_widget_grab_focus(control->GetWidget());
}
