#pragma once
// The layout scale the main window takes for the main monitor's DPI: 120 and 144 keep their
// own value, 168 and above use 192; every other DPI leaves the scale alone (0).
inline int UiScaleForMonitorDpi(int monitorDpi) {
  if (monitorDpi >= 168) return 192;
  if (monitorDpi == 120 || monitorDpi == 144) return monitorDpi;
  return 0;
}
