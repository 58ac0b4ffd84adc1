// What every benchmark of ours prints for bench/run's table: one line per figure,
//   ROW <tab> name <tab> figure <tab> baseline <tab> ratio <tab> target <tab> verdict
// and any number of free lines around it that the table shows as details.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

inline std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// A share of one core (0.25) as the table shows it ("25.0%").
inline std::string Percent(double share) { return Format("%.1f%%", share * 100); }

inline void PrintRow(const std::string& name, const std::string& figure, const std::string& baseline,
                     const std::string& ratio, const std::string& target, const std::string& verdict) {
  std::printf("ROW\t%s\t%s\t%s\t%s\t%s\t%s\n", name.c_str(), figure.c_str(), baseline.c_str(), ratio.c_str(),
              target.c_str(), verdict.c_str());
  std::fflush(stdout);
}

// A row whose code is not there yet or could not run: the table still shows it, and why.
inline void PrintUnavailableRow(const std::string& name, const std::string& target, const std::string& why) {
  PrintRow(name, "not available yet", "-", "-", target, why);
}

// "met" or "not met" for a ratio that must stay at or under its limit.
inline std::string VerdictAtMost(double value, double limit) { return value <= limit ? "met" : "not met"; }

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace bench
