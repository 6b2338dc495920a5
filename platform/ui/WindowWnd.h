#pragma once
// A top-level window: a message target (HWND) that receives window messages on the UI thread,
// and, with a screen, a GTK window. Creation, showing, modal runs and closing may be asked
// from any thread; they run on the UI thread.
#include <string>
#include <vector>

#include "platform/ui/UIDefs.h"

typedef struct _GtkWidget GtkWidget;
class CPaintManagerUI;

class CWindowWnd {
 public:
  CWindowWnd();
  virtual ~CWindowWnd();
  CWindowWnd(const CWindowWnd&) = delete;
  CWindowWnd& operator=(const CWindowWnd&) = delete;

  HWND GetHWND() const { return m_hwnd; }
  operator HWND() const { return m_hwnd; }
  virtual LPCTSTR GetWindowClassName() const = 0;
  virtual UINT GetClassStyle() const { return 0; }
  // The manager whose controls this window shows (null for windows without one).
  virtual CPaintManagerUI* GetPaintManager() { return nullptr; }

  // Sends WM_CREATE; a negative result fails the creation (null is returned). WS_VISIBLE
  // in style shows the window at once. Position and size 0: the layout's size.
  HWND Create(HWND parent, LPCTSTR name, DWORD style, DWORD exStyle, int x = 0, int y = 0,
              int cx = 0, int cy = 0);
  HWND CreateDuiWindow(HWND parent, LPCTSTR name, DWORD style = 0, DWORD exStyle = 0) {
    return Create(parent, name, style, exStyle);
  }
  void ShowWindow(bool show = true, bool takeFocus = true);
  // Runs a nested loop until the window is destroyed; the owner is disabled meanwhile.
  // Returns the code given to Close (0 when closed another way).
  UINT ShowModal();
  // Posts WM_CLOSE with the code.
  void Close(UINT ret = IDOK);
  void CenterWindow();
  void SetIcon(UINT res);
  void ResizeClient(int cx = -1, int cy = -1);
  void SetWindowText(const std::wstring& title);
  void DestroyWindow();

  LRESULT SendMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
  BOOL PostMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);

  bool IsVisible() const { return m_visible; }
  // Whether the window's caption looks active: while the window has the focus, and, after
  // WM_NCACTIVATE with TRUE (a pop-up of the window sends it as it opens), while any window of
  // the program has it, until the window itself has had the focus again. An inactive window
  // is drawn in the toolkit's backdrop state.
  bool IsCaptionActive() const { return m_captionActive; }
  // Whether the window is minimised.
  bool IsIconic() const;
  bool IsModalRunning() const { return m_modal; }
  HWND GetOwner() const { return m_owner; }
  // Window rectangle and client points in screen coordinates (the layout's when headless).
  RECT GetWindowRect() const;
  POINT ClientToScreen(POINT pt) const;
  void MoveWindow(int x, int y);
  void BringToFront();
  GtkWidget* GetGtkWindow() const { return m_window; }
  // Mouse capture: the window takes the pointer, so the release of a held button comes to it
  // wherever the pointer is (also when the control pressed is hidden meanwhile). When the
  // system breaks the grab the window gets WM_CAPTURECHANGED and loses the capture;
  // ReleaseCapture sends nothing.
  void SetCapture();
  void ReleaseCapture();
  bool HasCapture() const { return m_capture; }
  void SetOpacity(double opacity);
  // The window's region in window coordinates: only it is shown and takes the pointer (the
  // screen's shape of the window). Empty: the whole window.
  void SetWindowRegion(const std::vector<RECT>& region);
  const std::vector<RECT>& GetWindowRegion() const { return m_region; }
  // For a size change: unless the window is minimised, a window whose manager has a corner
  // rounding gets the rounded rectangle of that size as its region (the rounding at the
  // manager's scale).
  void ApplyRoundCorners(int width, int height);
  // Takes away (false) or gives back the window's mouse and keyboard input; meanwhile the
  // window still paints and answers accessibility queries.
  void EnableInput(bool enable);
  // The work area of the monitor that shows the window (the primary monitor when none);
  // the desktop rectangle headless.
  RECT GetMonitorWorkArea() const;

  // The desktop's rectangle (the primary monitor); the layout default 1280 by 800 headless.
  static RECT GetDesktopRect();

  static CWindowWnd* FromHandle(HWND hwnd);
  // The first live window of this process with the class name, or null.
  static HWND FindWindow(LPCTSTR className);
  // Every window of the class, in no particular order.
  static std::vector<HWND> FindWindows(LPCTSTR className);

 protected:
  virtual LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  virtual void OnFinalMessage(HWND hwnd) {}
  LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam);

  HWND m_hwnd = nullptr;
  HWND m_owner = nullptr;
  GtkWidget* m_window = nullptr;
  GtkWidget* m_host = nullptr;

 private:
  LRESULT Dispatch(UINT msg, WPARAM wParam, LPARAM lParam);
  void BuildNativeWindow(const std::wstring& title, DWORD style, DWORD exStyle);
  void UpdateCaption();
  static void UpdateAllCaptions();
  friend struct WindowEvents;
  bool m_visible = false, m_shownOnce = false, m_modal = false, m_destroying = false;
  UINT* m_modalCode = nullptr;
  bool m_resizable = false;
  bool m_capture = false;
  std::vector<RECT> m_region;
  bool m_keepCaptionActive = false, m_captionActive = false, m_hadFocus = false;
};

// Internal message: "windowinit" after the first show.
constexpr UINT WM_UI_WINDOWINIT = WM_USER + 0x7F01;
