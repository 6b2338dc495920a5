#pragma once
// How every benchmark times the project against its reference: in one process with the same
// settings, both sides warmed up first, then in pairs whose order alternates (the project's side
// first in even pairs, second in odd ones). Reported: each side's median with its quartiles and
// range, the ratio of the medians, and as the headline the median of the pairs' ratios with its
// quartiles: the two runs of a pair share the machine's state of that moment, so a busy spell
// moves both and leaves their ratio alone.
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// The q-quantile (0 to 1) of the values, interpolating linearly between the sorted values; 0 for
// no values.
double Quantile(std::vector<double> values, double q);
double Median(const std::vector<double>& values);

struct Spread {
  double median = 0, q1 = 0, q3 = 0, min = 0, max = 0;
};
Spread Describe(const std::vector<double>& values);

// One time of each side per pair, in seconds.
struct Pairs {
  std::vector<double> ours, reference;
};

// A side's run: its time in seconds, negative when it failed.
using TimedRun = std::function<double()>;

// Runs each side `warmups` times (times not kept), then `count` pairs. False with the failing
// side's name in error when a run fails.
bool RunPairs(int warmups, int count, const TimedRun& ours, const TimedRun& reference, Pairs& pairs,
              std::string& error, const std::string& oursName = "ours",
              const std::string& referenceName = "reference");

struct PairSummary {
  Spread ours, reference;
  Spread ratio;  // of each pair, ours / reference
  double ratioOfMedians = 0;
  size_t count = 0;  // pairs
};
PairSummary Summarise(const Pairs& pairs);

// Prints every pair and the summary under the title, times in milliseconds when ms is set (else
// seconds), the two columns headed by the sides' names.
void PrintPairs(const std::string& title, const std::string& oursName,
                const std::string& referenceName, const Pairs& pairs, bool ms = true);
// The summary line only (for a second row of the same pairs' reference).
void PrintSummary(const std::string& title, const std::string& oursName,
                  const std::string& referenceName, const PairSummary& summary, bool ms = true);

// Counters for the benchmark library: <ours>_<unit> and <reference>_<unit> (medians), ratio
// (median of the pair ratios), ratio_q1, ratio_q3 and ratio_of_medians.
std::vector<std::pair<std::string, double>> Counters(const PairSummary& summary,
                                                     const std::string& oursName,
                                                     const std::string& referenceName,
                                                     bool ms = true);

}  // namespace bench
