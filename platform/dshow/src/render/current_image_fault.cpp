/*
 * Lets tests make the current image fail after a set number of successes, and run hooks when one
 * is asked for or a grab starts waiting.
 */
#include <dshow_test_hooks.h>

#include <atomic>
#include <mutex>

#include "render/renderer_base.h"

namespace dshow {
namespace {

std::atomic<int> g_successesLeft{-1};  // negative: no failure planned

std::mutex g_waitHookMutex;
std::function<void()> g_waitHook;

std::mutex g_askedHookMutex;
std::function<void()> g_askedHook;

void NoteCurrentImageAsked() {
  // Held while the hook runs, so a hook must not replace itself.
  std::lock_guard lock(g_askedHookMutex);
  if (g_askedHook) g_askedHook();
}

}  // namespace

void NoteWaitForNextFrame() {
  std::lock_guard lock(g_waitHookMutex);
  if (g_waitHook) g_waitHook();
}

bool CurrentImageFaultDue() {
  NoteCurrentImageAsked();
  int left = g_successesLeft.load();
  // Planned with 2, calls return false, false, then true until replanned; a lost race reloads left
  // and retries.
  while (left > 0 && !g_successesLeft.compare_exchange_weak(left, left - 1)) {
  }
  return left == 0;
}

namespace testing {

void FailCurrentImageAfter(int successes) { g_successesLeft.store(successes < 0 ? -1 : successes); }

void OnCurrentImage(std::function<void()> asked) {
  std::lock_guard lock(g_askedHookMutex);
  g_askedHook = std::move(asked);
}

void OnWaitForNextFrame(std::function<void()> waiting) {
  std::lock_guard lock(g_waitHookMutex);
  g_waitHook = std::move(waiting);
}

}  // namespace testing
}  // namespace dshow
