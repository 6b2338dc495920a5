#pragma once
// The paint manager of a window: its control tree, fonts, images, notifications and the
// process-wide skin settings (resource archive, skin folder, DPI).
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Control.h"

class ResourceArchive;
class CDPI;
typedef struct _GdkPixbuf GdkPixbuf;
typedef struct _GtkWidget GtkWidget;

struct TFontInfo {
  std::wstring family;
  int size = 12;  // pixels at 96 DPI
  bool bold = false, italic = false, underline = false;
};

class CPaintManagerUI {
 public:
  CPaintManagerUI();
  ~CPaintManagerUI();
  CPaintManagerUI(const CPaintManagerUI&) = delete;
  CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;

  // ---- Process-wide settings -------------------------------------------------------------
  static void SetInstance(void* instance) {}
  static void SetInstancePath(const std::wstring& path);  // folder with trailing '/'
  static std::wstring GetInstancePath();                  // program folder + '/'
  static void SetResourcePath(const std::wstring& path);  // the skin folder
  static std::wstring GetResourcePath();
  static void SetResourceType(int type) {}
  static void SetSkinFileExtension(const std::wstring& ext);
  // The archive layouts and images are read from; data is copied. Null data clears it.
  // cached is accepted for the callers' sake.
  static bool SetResourceZip(const void* data, size_t size, const std::wstring& password = L"",
                             bool cached = false);
  static std::shared_ptr<ResourceArchive> GetResourceZip();
  static void SetResourceZip(std::shared_ptr<ResourceArchive> archive);
  // Reads a layout or image by skin name (see ResourceArchive.h for the rules).
  static std::optional<std::string> LoadResource(const std::wstring& name, bool fullPath = false);

  // Screen: set by InitToolkit when GTK has a display; without one controls stay unrealised.
  static bool InitToolkit();
  static bool HasScreen();

  // The message loop of the program (RunMessageLoop) and its end.
  static int MessageLoop();
  static void Term() {}

  static void DeletePtr(void* ptr);  // frees records the layer allocates (menu commands)

  // DPI: the scale every manager lays out with (96 = 100 %).
  static void SetAllDPI(int dpi);
  CDPI* GetDPIObj();
  int GetDPI() const;
  int GetScale() const;  // per cent
  int ScaleValue(int v) const;

  // ---- One window ------------------------------------------------------------------------
  void Init(HWND hwnd, const std::wstring& name = L"");
  HWND GetPaintWindow() const { return m_hwnd; }
  bool AttachDialog(CControlUI* root);
  CControlUI* GetRoot() const { return m_root; }
  // Window attributes from the layout.
  void SetInitSize(int cx, int cy);
  SIZE GetInitSize() const { return m_initSize; }
  RECT GetCaptionRect() const { return m_caption; }
  void SetCaptionRect(RECT rc) { m_caption = rc; }
  SIZE GetRoundCorner() const { return m_roundCorner; }
  void SetRoundCorner(int cx, int cy) { m_roundCorner = {cx, cy}; }
  int GetShadowSize() const { return m_shadowSize; }
  void SetShadowSize(int size) { m_shadowSize = size; }
  void SetWindowAttribute(const std::wstring& name, const std::wstring& value);
  void SetOpacity(int opacity);

  // Controls by name (the first in tree order), by point, and of a subtree.
  CControlUI* FindControl(const std::wstring& name) const;
  CControlUI* FindControl(POINT pt) const;
  CControlUI* FindSubControlByName(CControlUI* parent, const std::wstring& name) const;
  void NameChanged() {}

  // Notifications: sent now, or posted to the window's message queue (async).
  void AddNotifier(INotifyUI* notifier);
  void RemoveNotifier(INotifyUI* notifier);
  void SendNotify(CControlUI* control, const std::wstring& type, WPARAM wParam = 0,
                  LPARAM lParam = 0, bool async = false);
  void SendNotify(TNotifyUI& msg, bool async = false);
  // Delivers a WM_UI_ASYNC_NOTIFY payload (the window's message handler calls it).
  static void DeliverAsyncNotify(LPARAM payload);
  // Sends "windowinit" once, the first time the window is shown.
  void SendWindowInit();

  // Fonts by id; the default font is used for -1 and unknown ids.
  void AddFont(int id, const TFontInfo& font, bool isDefault = false);
  const TFontInfo* GetFont(int id) const;
  std::string GetPangoFontSpec(int id) const;  // "Family Bold 14px" at the current scale
  // Width and height of a single line of text in a font (works without a screen); with a
  // wrapWidth above 0 the text is broken into lines (at words, else anywhere) that fit it.
  SIZE MeasureText(int fontId, const std::wstring& text, int wrapWidth = 0) const;
  // Default attributes for a control class from <Default name="Button" value="..."/>.
  void AddDefaultAttributeList(const std::wstring& controlName, const std::wstring& list);
  std::wstring GetDefaultAttributeList(const std::wstring& controlName) const;

  // Images by skin name, cached (null when missing or not an image).
  GdkPixbuf* GetImage(const std::wstring& name, bool fullPath = false);

  // Layout: done lazily; UpdateLayout lays out now when something changed.
  void NeedUpdate();
  void UpdateLayout();
  void SetClientSize(int cx, int cy);
  SIZE GetClientSize() const { return m_clientSize; }

  // Realisation into a GTK container of the window (done by CWindowWnd).
  void RealizeInto(GtkWidget* fixed);
  // The window's widgets are going: no layout is queued or placed into them from now on.
  void ReleaseHost();
  GtkWidget* GetHostWidget() const { return m_host; }
  void ControlDeleted(CControlUI* control);
  void SetFocus(CControlUI* control);
  CControlUI* GetFocus() const { return m_focus; }

 private:
  static void AsyncNotifyDeleter(WPARAM, LPARAM);
  static int IdleLayout(void* self);
  HWND m_hwnd = nullptr;
  CControlUI* m_root = nullptr;
  CControlUI* m_focus = nullptr;
  GtkWidget* m_host = nullptr;
  std::vector<INotifyUI*> m_notifiers;
  std::map<int, TFontInfo> m_fonts;
  int m_defaultFont = -1;
  std::map<std::wstring, std::wstring> m_defaultAttributes;
  std::map<std::wstring, GdkPixbuf*> m_images;
  SIZE m_initSize, m_clientSize;
  RECT m_caption;
  SIZE m_roundCorner;
  int m_shadowSize = 0;
  bool m_needUpdate = true, m_firstLayout = true, m_windowInitSent = false;
  unsigned m_idleSource = 0;
  std::unique_ptr<CDPI> m_dpi;
};

// Message the window receives for an asynchronous notification (payload: a TNotifyUI copy).
constexpr UINT WM_UI_ASYNC_NOTIFY = WM_USER + 0x7F00;
