#pragma once
// Screen DPI and the scale of a window's layout (96 DPI = 100 %).
class CDPI {
 public:
  enum PROCESS_DPI_AWARENESS {
    PROCESS_DPI_UNAWARE = 0,
    PROCESS_SYSTEM_DPI_AWARE = 1,
    PROCESS_PER_MONITOR_DPI_AWARE = 2
  };
  static int GetMainMonitorDPI();  // 96 × the monitor's scale factor, or Xft.dpi when set
  bool SetDPIAwareness(PROCESS_DPI_AWARENESS awareness);
  PROCESS_DPI_AWARENESS GetDPIAwareness() const { return m_awareness; }
  int GetDPI() const { return m_dpi; }
  int GetScale() const { return m_dpi * 100 / 96; }
  void SetScale(int dpi) { m_dpi = dpi > 0 ? dpi : 96; }
  int Scale(int v) const { return v * m_dpi / 96; }
  int ScaleBack(int v) const { return v * 96 / m_dpi; }

 private:
  int m_dpi = 96;
  PROCESS_DPI_AWARENESS m_awareness = PROCESS_DPI_UNAWARE;
};
