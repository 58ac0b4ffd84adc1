/*
 * Tallies large memory copies and the pixels of colour conversions while a switch is on. Calls
 * diverted by the linker enter at the wrappers at the bottom, which note them and then pass them
 * on to the real routine. A copy leaves just its size and raw stack addresses in a fixed table;
 * turning addresses into names and grouping them waits until the tallies are asked for. Callers
 * start the count, run the work, stop it, then read.
 */
#include "copy_counter.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <link.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace bench {
namespace {

constexpr int kStackDepth = 12;
// Copies beyond this many are dropped, so recording needs no allocation in the middle of a copy.
constexpr std::size_t kMaxRecords = 8192;

struct CopyRecord {
  std::size_t bytes;
  int depth;
  std::array<void*, kStackDepth> stack;
};

// Filled from any thread (the camera's streaming thread copies too), read after the run.
std::atomic<bool> g_counting{false};
std::atomic<std::size_t> g_minBytes{0};
// Counts claimed slots and can run past the table's end, so readers have to clamp it.
std::atomic<std::size_t> g_recordCount{0};
std::atomic<long long> g_convertedPixels{0};
std::array<CopyRecord, kMaxRecords> g_records;

// The atomic increment hands each caller its own index, so threads copying at once don't write to
// the same slot. With a minimum of 2,073,600 bytes, a 6,220,800-byte copy is recorded and a
// 1,024-byte one returns at the first test.
void Record(std::size_t bytes) {
  if (!g_counting.load(std::memory_order_relaxed) || bytes < g_minBytes.load(std::memory_order_relaxed)) return;
  const std::size_t index = g_recordCount.fetch_add(1);
  if (index >= kMaxRecords) return;
  CopyRecord& record = g_records[index];
  record.bytes = bytes;
  record.depth = backtrace(record.stack.data(), kStackDepth);
}

// A negative height counts by its size: 1920 by -1080 adds 2,073,600 pixels. The byte minimum
// plays no part here.
void CountConversion(int width, int height) {
  if (g_counting.load(std::memory_order_relaxed)) g_convertedPixels += static_cast<long long>(width) * std::abs(height);
}

// The demangler returns a malloc'ed string, hence free as the deleter. A name it can't demangle,
// such as a plain C one, comes back unchanged.
std::string Demangled(const char* symbol) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(symbol, nullptr, nullptr, &status), &std::free);
  return status == 0 && name ? name.get() : symbol;
}

// The name of the exported function holding address, or nothing when the address lies outside
// every exported symbol (a file-local function: dladdr would name its neighbour).
std::string FunctionAt(void* address) {
  Dl_info info{};
  void* entry = nullptr;
  if (!dladdr1(address, &info, &entry, RTLD_DL_SYMENT) || !info.dli_sname || !entry) return {};
  const auto* symbol = static_cast<const ElfW(Sym)*>(entry);
  const auto start = reinterpret_cast<std::uintptr_t>(info.dli_saddr);
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  // The symbol's size bounds the match: a start of 0x1000 and size of 0x40 accept 0x103f and
  // reject 0x1040.
  if (at < start || at >= start + symbol->st_size) return {};
  std::string name = Demangled(info.dli_sname);
  // Dropping the parameter list puts overloads under one name and keeps std:: in a parameter type
  // from marking the function as plumbing.
  if (const std::size_t open = name.find('('); open != std::string::npos) name.resize(open);
  return name;
}

// Library plumbing between the copy and the code that asked for it.
bool IsPlumbing(const std::string& name) {
  return name.empty() || name.rfind("__wrap_", 0) == 0 || name.find("std::") != std::string::npos ||
         name.find("bench::") != std::string::npos;
}

std::string CallerOf(const CopyRecord& record) {
  // Entry 0 is the recording code itself, which called backtrace.
  for (int i = 1; i < record.depth; ++i) {
    std::string name = FunctionAt(record.stack[i]);
    if (!IsPlumbing(name)) return name;
  }
  return "(a function of no exported name)";
}

}  // namespace

void StartCountingCopies(std::size_t minBytes) {
  void* warmUp[2];
  backtrace(warmUp, 2);  // the first call loads the unwinder; not inside a copy
  g_counting = false;
  g_recordCount = 0;
  g_convertedPixels = 0;
  g_minBytes = minBytes;
  // Switched on last, once the counters and the minimum are set.
  g_counting = true;
}

void StopCountingCopies() { g_counting = false; }

std::vector<CopyTally> CountedCopies() {
  std::vector<CopyTally> tallies;
  const std::size_t records = std::min(g_recordCount.load(), kMaxRecords);
  for (std::size_t i = 0; i < records; ++i) {
    const std::string caller = CallerOf(g_records[i]);
    auto found = std::find_if(tallies.begin(), tallies.end(),
                              [&](const CopyTally& t) { return t.caller == caller && t.bytes == g_records[i].bytes; });
    // insert returns an iterator to the new element, which stays usable if the vector reallocated.
    // The count starts at 0 and the increment below makes it 1.
    if (found == tallies.end()) found = tallies.insert(tallies.end(), CopyTally{caller, g_records[i].bytes, 0});
    ++found->count;
  }
  return tallies;
}

long long ConvertedPixels() { return g_convertedPixels.load(); }

}  // namespace bench

// ---- the wrapped routines (-Wl,--wrap=<name>: our objects' calls arrive here) -----------------
extern "C" {

// The linker binds the __real_ names to the original routines. Calling plain memcpy in a wrapper
// would lead back into the wrapper.
void* __real_memcpy(void* to, const void* from, std::size_t bytes);
void* __real_memmove(void* to, const void* from, std::size_t bytes);
int __real_ARGBToRGB24(const std::uint8_t*, int, std::uint8_t*, int, int, int);
int __real_NV12ToRGB24(const std::uint8_t*, int, const std::uint8_t*, int, std::uint8_t*, int, int, int);
int __real_I420ToRGB24(const std::uint8_t*, int, const std::uint8_t*, int, const std::uint8_t*, int, std::uint8_t*, int,
                       int, int);

void* __wrap_memcpy(void* to, const void* from, std::size_t bytes) {
  bench::Record(bytes);
  return __real_memcpy(to, from, bytes);
}

void* __wrap_memmove(void* to, const void* from, std::size_t bytes) {
  bench::Record(bytes);
  return __real_memmove(to, from, bytes);
}

// Pixels are added before the conversion runs, whatever it returns.
int __wrap_ARGBToRGB24(const std::uint8_t* argb, int argbStride, std::uint8_t* rgb, int rgbStride, int width,
                       int height) {
  bench::CountConversion(width, height);
  return __real_ARGBToRGB24(argb, argbStride, rgb, rgbStride, width, height);
}

int __wrap_NV12ToRGB24(const std::uint8_t* y, int yStride, const std::uint8_t* uv, int uvStride, std::uint8_t* rgb,
                       int rgbStride, int width, int height) {
  bench::CountConversion(width, height);
  return __real_NV12ToRGB24(y, yStride, uv, uvStride, rgb, rgbStride, width, height);
}

int __wrap_I420ToRGB24(const std::uint8_t* y, int yStride, const std::uint8_t* u, int uStride, const std::uint8_t* v,
                       int vStride, std::uint8_t* rgb, int rgbStride, int width, int height) {
  bench::CountConversion(width, height);
  return __real_I420ToRGB24(y, yStride, u, uStride, v, vStride, rgb, rgbStride, width, height);
}

}  // extern "C"
