#pragma once
// What the prober reports about one media file.
#include <cstdint>
#include <string>

struct AudioInfo {
  std::string codec_name;  // codec of the first stream, as the prober names it
  std::string bit_rate;    // bit rate of the first stream, the prober's own text
  std::string format;      // the file's three-letter extension, lower case; else empty
  int32_t sample_rate = 0;
  int32_t channels = 0;
  double duration = 0;  // seconds
  // Millisecond ticks around a one-file conversion; written only by that operation.
  uint32_t start_tick = 0;
  uint32_t end_tick = 0;
};
