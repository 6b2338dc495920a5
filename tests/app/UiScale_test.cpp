/*
 * Pins the scale for listed monitor DPIs: 120 and 144 map to themselves, 168 to 192, 119 to 0.
 */
#include "app/UiScale.h"

#include <gtest/gtest.h>

TEST(UiScale, MonitorDpiTable) {
  struct Case {
    int monitor, scale;
  } cases[] = {{96, 0},  {110, 0}, {119, 0},   {120, 120}, {121, 0},   {144, 144},
               {150, 0}, {167, 0}, {168, 192}, {192, 192}, {288, 192}, {0, 0}};
  for (const auto& c : cases) EXPECT_EQ(UiScaleForMonitorDpi(c.monitor), c.scale) << c.monitor;
}
