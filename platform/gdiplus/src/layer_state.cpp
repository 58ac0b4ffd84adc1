/*
 * Holds the process-wide state behind startup, image disposal and the test hooks. GdiplusStartup
 * adds a token to a shared set and GdiplusShutdown removes it; the layer counts as started while
 * the set is not empty. The counters and the one-shot allocation failure are atomics, while the
 * tokens and the dispose observer each have their own mutex.
 */
#include "layer_state.h"

#include <gdiplus_layer.h>
#include <gdiplus_test_hooks.h>

#include <atomic>
#include <mutex>
#include <new>
#include <set>

namespace gdiplus {
namespace {

// Startups nest: two of them get tokens 1 and 2, and after the shutdown of 1 the layer is still
// started through 2. Counting from 1 keeps 0 from being handed out as a first token.
struct StartupTokens {
  std::mutex mutex;
  std::set<ULONG_PTR> live;
  ULONG_PTR next = 1;
};

// Built on first use, so a startup made from another file's static initialiser finds the set
// ready.
StartupTokens& Tokens() {
  static StartupTokens tokens;
  return tokens;
}

std::atomic<long long> g_fullFrameCopies{0};
std::atomic<long> g_liveImages{0};
std::atomic<bool> g_failNextAllocation{false};
std::mutex g_observerMutex;
std::function<void(Gdiplus::GpImage*)> g_disposeObserver;

// There is no background thread to hand over, so the hooks have nothing to do.
Gdiplus::Status WINAPI NotificationHook(ULONG_PTR* token) {
  if (token) *token = 0;
  return Gdiplus::Ok;
}
void WINAPI NotificationUnhook(ULONG_PTR) {}

}  // namespace

bool IsStarted() {
  StartupTokens& tokens = Tokens();
  std::lock_guard lock(tokens.mutex);
  return !tokens.live.empty();
}

void CountFullFrameCopy() { ++g_fullFrameCopies; }
long long FullFrameCopyCount() { return g_fullFrameCopies.load(); }

// The observer is copied under the lock but called outside it, so it may dispose of another image
// or replace itself without deadlocking on the mutex.
void NotifyImageDisposing(Gdiplus::GpImage* image) {
  std::function<void(Gdiplus::GpImage*)> observer;
  {
    std::lock_guard lock(g_observerMutex);
    observer = g_disposeObserver;
  }
  if (observer) observer(image);
}

void AdjustLiveImages(long delta) { g_liveImages += delta; }

// Reading and clearing are one atomic step, so of several threads allocating at once just one sees
// the failure.
bool TakeAllocationFailure() { return g_failNextAllocation.exchange(false); }

namespace testing {

void SetImageDisposeObserver(std::function<void(Gdiplus::GpImage*)> observer) {
  std::lock_guard lock(g_observerMutex);
  g_disposeObserver = std::move(observer);
}

void FailNextObjectAllocation() { g_failNextAllocation = true; }

long LiveImageCount() { return g_liveImages.load(); }

}  // namespace testing
}  // namespace gdiplus

namespace Gdiplus {

// The arguments are checked before a token is issued, so a refused startup leaves both the set and
// the caller's token as they were.
Status WINAPI GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output) {
  if (!token || !input) return InvalidParameter;
  if (input->GdiplusVersion != 1) return UnsupportedGdiplusVersion;
  // A caller that suppresses the background thread must be given the hooks to run it.
  if (input->SuppressBackgroundThread && !output) return InvalidParameter;
  if (output) *output = {gdiplus::NotificationHook, gdiplus::NotificationUnhook};

  gdiplus::StartupTokens& tokens = gdiplus::Tokens();
  std::lock_guard lock(tokens.mutex);
  *token = tokens.next++;
  tokens.live.insert(*token);
  return Ok;
}

void WINAPI GdiplusShutdown(ULONG_PTR token) {
  gdiplus::StartupTokens& tokens = gdiplus::Tokens();
  std::lock_guard lock(tokens.mutex);
  // Erasing a token that is unknown or already shut down changes nothing.
  tokens.live.erase(token);
}

// Because this is noexcept, a null result makes the new expression skip the constructor and yield
// null instead of throwing.
void* GdiplusBase::operator new(std::size_t size) noexcept {
  if (gdiplus::TakeAllocationFailure()) return nullptr;
  return ::operator new(size, std::nothrow);
}
void GdiplusBase::operator delete(void* p) noexcept { ::operator delete(p); }
void* GdiplusBase::operator new[](std::size_t size) noexcept {
  if (gdiplus::TakeAllocationFailure()) return nullptr;
  return ::operator new[](size, std::nothrow);
}
void GdiplusBase::operator delete[](void* p) noexcept { ::operator delete[](p); }

}  // namespace Gdiplus
