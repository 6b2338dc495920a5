/*
 * Times two callables against each other and turns the results into robust statistics. RunPairs
 * fills a Pairs with matching entries, Summarise reduces it to a PairSummary through Describe and
 * Quantile, and the print functions and Counters only format that summary. Times stay in seconds
 * throughout; the scaling to milliseconds happens at output, and ratios are not scaled.
 */
#include "support/PairedRuns.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace bench {

// Takes the values by copy, since it sorts them, and picks a fractional position among them. For
// {1, 2, 3, 4} and q 0.25 the position is 0.75, so the result lies three quarters of the way from
// 1 to 2: 1.75.
double Quantile(std::vector<double> values, double q) {
  // Has to come first: size() - 1 below would wrap around for an empty vector.
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const double at = std::clamp(q, 0.0, 1.0) * double(values.size() - 1);
  const size_t below = size_t(std::floor(at));
  // At q = 1 the position is the last index, so the upper neighbour is held there instead of
  // running past the end.
  const size_t above = std::min(below + 1, values.size() - 1);
  return values[below] + (values[above] - values[below]) * (at - double(below));
}

double Median(const std::vector<double>& values) { return Quantile(values, 0.5); }

Spread Describe(const std::vector<double>& values) {
  Spread s;
  // No values leave a Spread of zeros, and min_element may not be dereferenced on an empty range.
  if (values.empty()) return s;
  s.median = Median(values);
  s.q1 = Quantile(values, 0.25);
  s.q3 = Quantile(values, 0.75);
  s.min = *std::min_element(values.begin(), values.end());
  s.max = *std::max_element(values.begin(), values.end());
  return s;
}

// Appends to pairs without clearing it. When a run fails, the pairs completed before it stay
// there, and the half-finished one is dropped, so both vectors keep equal lengths.
bool RunPairs(int warmups, int count, const TimedRun& ours, const TimedRun& reference, Pairs& pairs,
              std::string& error, const std::string& oursName, const std::string& referenceName) {
  auto run = [&](bool ourSide, double& seconds) {
    seconds = ourSide ? ours() : reference();
    // Zero counts as success; only a negative time is a failure.
    if (seconds >= 0) return true;
    error = (ourSide ? oursName : referenceName) + " failed";
    return false;
  };
  double ignored = 0;
  for (int i = 0; i < warmups; ++i)
    if (!run(true, ignored) || !run(false, ignored)) return false;
  for (int i = 0; i < count; ++i) {
    double mine = 0, theirs = 0;
    // Pair 0 runs ours then reference, pair 1 reference then ours. The output variable is switched
    // along with the side, so mine is always our time.
    const bool oursFirst = i % 2 == 0;
    if (!run(oursFirst, oursFirst ? mine : theirs) || !run(!oursFirst, oursFirst ? theirs : mine))
      return false;
    pairs.ours.push_back(mine);
    pairs.reference.push_back(theirs);
  }
  return true;
}

PairSummary Summarise(const Pairs& pairs) {
  PairSummary summary;
  summary.ours = Describe(pairs.ours);
  summary.reference = Describe(pairs.reference);
  // A pair whose reference time is zero has no ratio and is left out, so count can be smaller than
  // the number of pairs. With ours {1, 3} and reference {2, 4} the ratios are 0.5 and 0.75, their
  // median 0.625, while the ratio of medians is 2 / 3.
  std::vector<double> ratios;
  for (size_t i = 0; i < pairs.ours.size() && i < pairs.reference.size(); ++i)
    if (pairs.reference[i] > 0) ratios.push_back(pairs.ours[i] / pairs.reference[i]);
  summary.ratio = Describe(ratios);
  summary.count = ratios.size();
  summary.ratioOfMedians =
      summary.reference.median > 0 ? summary.ours.median / summary.reference.median : 0;
  return summary;
}

namespace {

void PrintSpread(const std::string& name, const Spread& s, double scale, const char* unit) {
  std::printf("  %-22s median %9.1f %s  quartiles %9.1f - %-9.1f range %9.1f - %.1f\n",
              name.c_str(), s.median * scale, unit, s.q1 * scale, s.q3 * scale, s.min * scale,
              s.max * scale);
}

}  // namespace

void PrintSummary(const std::string& title, const std::string& oursName,
                  const std::string& referenceName, const PairSummary& summary, bool ms) {
  const double scale = ms ? 1000 : 1;
  const char* unit = ms ? "ms" : "s";
  std::printf(
      "%s: ratio %s/%s %.2f (median of %zu pair ratios; quartiles %.2f - %.2f, range "
      "%.2f - %.2f; ratio of medians %.2f)\n",
      title.c_str(), oursName.c_str(), referenceName.c_str(), summary.ratio.median, summary.count,
      summary.ratio.q1, summary.ratio.q3, summary.ratio.min, summary.ratio.max,
      summary.ratioOfMedians);
  PrintSpread(oursName, summary.ours, scale, unit);
  PrintSpread(referenceName, summary.reference, scale, unit);
}

void PrintPairs(const std::string& title, const std::string& oursName,
                const std::string& referenceName, const Pairs& pairs, bool ms) {
  const double scale = ms ? 1000 : 1;
  const std::string unit = ms ? "_ms" : "_s";
  std::printf("%s\n%-6s %14s %14s %8s  %s\n", title.c_str(), "pair", (oursName + unit).c_str(),
              (referenceName + unit).c_str(), "ratio", "first");
  // The "first" column is worked out from the index by the same even/odd rule RunPairs uses; Pairs
  // itself doesn't record the order.
  for (size_t i = 0; i < pairs.ours.size(); ++i)
    std::printf("%-6zu %14.1f %14.1f %8.2f  %s\n", i + 1, pairs.ours[i] * scale,
                pairs.reference[i] * scale,
                pairs.reference[i] > 0 ? pairs.ours[i] / pairs.reference[i] : 0,
                i % 2 == 0 ? oursName.c_str() : referenceName.c_str());
  PrintSummary(title, oursName, referenceName, Summarise(pairs), ms);
  std::fflush(stdout);
}

std::vector<std::pair<std::string, double>> Counters(const PairSummary& summary,
                                                     const std::string& oursName,
                                                     const std::string& referenceName, bool ms) {
  const double scale = ms ? 1000 : 1;
  const std::string unit = ms ? "_ms" : "_s";
  return {{oursName + unit, summary.ours.median * scale},
          {referenceName + unit, summary.reference.median * scale},
          {"ratio", summary.ratio.median},
          {"ratio_q1", summary.ratio.q1},
          {"ratio_q3", summary.ratio.q3},
          {"ratio_of_medians", summary.ratioOfMedians}};
}

}  // namespace bench
