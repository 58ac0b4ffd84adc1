// The start-up trace (see start_trace.h).
#include "start_trace.h"

#include <invariant_text.h>

#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace win32::trace {
namespace {

// The entries stand in the order of the StartPhase values that index them; a phase added without a
// name here would leave a null pointer for MarkStart to build its line from.
constexpr std::array<const char*, static_cast<std::size_t>(StartPhase::Count)> kPhaseNames = {
    "process entry", "application ready",     "device list done",   "graph running",
    "window shown",  "first frame delivered", "first frame painted"};

// The environment is read at the first call and the answer kept, so a later change has no effect.
// Unset, empty and "0" all mean no trace.
bool TraceWanted() {
  static const bool wanted = [] {
    const char* setting = std::getenv("LENTORA_TRACE_START");
    return setting && *setting && std::strcmp(setting, "0") != 0;
  }();
  return wanted;
}

double Seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// When the kernel started this process, in CLOCK_BOOTTIME seconds: field 22 of /proc/self/stat,
// in clock ticks since boot. Nothing (negative) when it cannot be read.
double ProcessStartBootSeconds() {
  std::ifstream stat("/proc/self/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t end = text.rfind(')');  // the command name may hold spaces
  if (end == std::string::npos) return -1;
  // Skips the parenthesis and the space after it, so the first field read is number 3, which is
  // where the count below starts.
  std::istringstream fields(text.substr(end + 2));
  std::string field;
  for (int number = 3; fields >> field; ++number) {
    if (number != 22) continue;
    unsigned long long ticks = 0;
    auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), ticks);
    // With 100 ticks a second, 12345 ticks give 123.45 seconds.
    return error == std::errc() ? double(ticks) / double(sysconf(_SC_CLK_TCK)) : -1;
  }
  return -1;
}

std::array<std::atomic<bool>, static_cast<std::size_t>(StartPhase::Count)> marked{};

}  // namespace

const char* StartPhaseName(StartPhase phase) { return kPhaseNames.at(static_cast<std::size_t>(phase)); }

void MarkStart(StartPhase phase) {
  // The exchange lets a phase through once, even when two threads reach it together.
  if (!TraceWanted() || marked.at(static_cast<std::size_t>(phase)).exchange(true)) return;
  // Taken before the first call reads /proc, so that work does not count in it.
  const double monotonic = Seconds(CLOCK_MONOTONIC);
  static const double startedAt = ProcessStartBootSeconds();
  // Both times count from boot on the same clock; -1 is printed when the start is unknown.
  const double sinceStart = startedAt < 0 ? -1 : Seconds(CLOCK_BOOTTIME) - startedAt;
  const std::string line = std::string("lentora start\t") + StartPhaseName(phase) + "\t" +
                           invariant::Decimal(sinceStart, 4) + "\t" + invariant::Decimal(monotonic, 6) + "\n";
  // The line goes out in one call, so lines from several threads do not mix.
  std::fputs(line.c_str(), stderr);
}

}  // namespace win32::trace
