#include <dshow_test_hooks.h>

#include <atomic>

#include "render/renderer_base.h"

namespace dshow {
namespace {

std::atomic<int> g_successesLeft{-1};  // negative: no failure planned

}  // namespace

bool CurrentImageFaultDue() {
  int left = g_successesLeft.load();
  while (left > 0 && !g_successesLeft.compare_exchange_weak(left, left - 1)) {
  }
  return left == 0;
}

namespace testing {

void FailCurrentImageAfter(int successes) { g_successesLeft.store(successes < 0 ? -1 : successes); }

}  // namespace testing
}  // namespace dshow
