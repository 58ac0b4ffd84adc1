// The filter graph manager: holds the filters, connects their pins, and moves them all through
// Stopped, Paused and Running together, downstream filters first so that nothing is delivered
// to a filter that is not ready for it.
#include <algorithm>
#include <chrono>
#include <cwchar>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <start_trace.h>

#include "graph/base_filter.h"
#include "graph/pins.h"
#include "internal_interfaces.h"

namespace dshow {
namespace {

using Clock = std::chrono::steady_clock;

class FilterGraph final : public com::Object<IGraphBuilder, IMediaControl, IMediaEventEx, IVideoWindow> {
 public:
  ~FilterGraph() override { ReleaseAllFilters(); }

  // ---- IFilterGraph ------------------------------------------------------------------------------
  HRESULT AddFilter(IBaseFilter* pFilter, LPCWSTR pName) override {
    if (!pFilter) return E_POINTER;
    if (Find(pFilter) != filters_.end()) return VFW_E_DUPLICATE_NAME;
    std::wstring name = UniqueName(pName ? pName : L"");
    if (const HRESULT hr = pFilter->JoinFilterGraph(this, name.c_str()); FAILED(hr)) return hr;
    filters_.push_back({com::Ref<IBaseFilter>::Share(pFilter), std::move(name)});
    return S_OK;
  }

  HRESULT RemoveFilter(IBaseFilter* pFilter) override {
    const auto entry = Find(pFilter);
    if (entry == filters_.end()) return VFW_E_NOT_FOUND;
    com::Ref<IBaseFilter> filter = std::move(entry->filter);
    filters_.erase(entry);
    Retire(filter.get());
    return S_OK;
  }

  HRESULT ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) override {
    if (!ppinOut || !ppinIn) return E_POINTER;
    if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
    if (!OwnerOf(ppinOut) || !OwnerOf(ppinIn)) return VFW_E_NOT_IN_GRAPH;
    if (DirectionOf(ppinOut) != PINDIR_OUTPUT || DirectionOf(ppinIn) != PINDIR_INPUT) {
      return VFW_E_CANNOT_CONNECT;
    }
    return ppinOut->Connect(ppinIn, pmt);
  }

  // ---- IMediaControl ---------------------------------------------------------------------------
  HRESULT Run() override {
    const HRESULT hr = ChangeState(State_Running);
    if (SUCCEEDED(hr)) win32::trace::MarkStart(win32::trace::StartPhase::GraphRunning);
    return hr;
  }
  HRESULT Pause() override { return ChangeState(State_Paused); }
  HRESULT Stop() override { return ChangeState(State_Stopped); }

  HRESULT GetState(LONG msTimeout, OAFilterState* pfs) override {
    if (!pfs) return E_POINTER;
    *pfs = state_;
    if (state_ == State_Stopped) return S_OK;
    std::optional<Clock::time_point> deadline;
    if (msTimeout >= 0) deadline = Clock::now() + std::chrono::milliseconds(msTimeout);
    return Progress(deadline);
  }

  // ---- IMediaEventEx ---------------------------------------------------------------------------
  HRESULT GetEventHandle(OAEVENT*) override { return E_NOTIMPL; }

  // Nothing in this layer raises events, so there is nothing to post to the window.
  HRESULT SetNotifyWindow(OAHWND, LONG, LONG_PTR) override { return S_OK; }

  // ---- IVideoWindow: the renderer's window, when the graph has a renderer with one ------------
  HRESULT put_Owner(OAHWND Owner) override {
    return WithVideoWindow([&](IVideoWindow* w) { return w->put_Owner(Owner); });
  }
  HRESULT put_WindowStyle(LONG WindowStyle) override {
    return WithVideoWindow([&](IVideoWindow* w) { return w->put_WindowStyle(WindowStyle); });
  }
  HRESULT put_Left(LONG Left) override {
    return WithVideoWindow([&](IVideoWindow* w) { return w->put_Left(Left); });
  }
  HRESULT put_Width(LONG Width) override {
    return WithVideoWindow([&](IVideoWindow* w) { return w->put_Width(Width); });
  }
  HRESULT put_Top(LONG Top) override {
    return WithVideoWindow([&](IVideoWindow* w) { return w->put_Top(Top); });
  }
  HRESULT put_Height(LONG Height) override {
    return WithVideoWindow([&](IVideoWindow* w) { return w->put_Height(Height); });
  }

 private:
  struct Entry {
    com::Ref<IBaseFilter> filter;
    std::wstring name;
  };

  std::vector<Entry>::iterator Find(IBaseFilter* filter) {
    return std::find_if(filters_.begin(), filters_.end(),
                        [filter](const Entry& e) { return e.filter.get() == filter; });
  }

  bool NameTaken(const std::wstring& name) const {
    return std::any_of(filters_.begin(), filters_.end(), [&](const Entry& e) { return e.name == name; });
  }

  // A second filter of the same name gets " 0001", " 0002", ... appended.
  std::wstring UniqueName(const std::wstring& wanted) const {
    if (!NameTaken(wanted)) return wanted;
    for (int n = 1;; ++n) {
      wchar_t suffix[16];
      std::swprintf(suffix, 16, L" %04d", n);
      std::wstring candidate = wanted + suffix;
      if (!NameTaken(candidate)) return candidate;
    }
  }

  IBaseFilter* OwnerOf(IPin* pin) const {
    for (const Entry& e : filters_) {
      for (const auto& p : PinsOf(e.filter.get())) {
        if (p.get() == pin) return e.filter.get();
      }
    }
    return nullptr;
  }

  // Every filter after the filters its outputs feed, so that renderers come first.
  std::vector<IBaseFilter*> DownstreamFirst() const {
    std::vector<IBaseFilter*> order;
    std::vector<IBaseFilter*> visiting;
    const auto seen = [](const std::vector<IBaseFilter*>& list, IBaseFilter* f) {
      return std::find(list.begin(), list.end(), f) != list.end();
    };
    std::function<void(IBaseFilter*)> visit = [&](IBaseFilter* filter) {
      if (seen(order, filter) || seen(visiting, filter)) return;
      visiting.push_back(filter);
      for (const auto& pin : PinsOf(filter)) {
        if (DirectionOf(pin.get()) != PINDIR_OUTPUT) continue;
        if (IBaseFilter* next = OwnerOf(PeerOf(pin.get()).get())) visit(next);
      }
      visiting.pop_back();
      order.push_back(filter);
    };
    for (const Entry& e : filters_) visit(e.filter.get());
    return order;
  }

  HRESULT ChangeState(FILTER_STATE target) {
    const auto order = DownstreamFirst();
    // A stopped graph passes through Paused on its way to Running, as every filter expects.
    if (target == State_Running && state_ == State_Stopped) {
      if (const HRESULT hr = Apply(order, State_Paused); FAILED(hr)) return hr;
    }
    if (target != state_) {
      if (const HRESULT hr = Apply(order, target); FAILED(hr)) return hr;
    }
    if (target == State_Stopped) return S_OK;
    // A filter that has failed since (a camera unplugged while running) fails the request too,
    // so that asking a running graph to run finds out.
    const HRESULT progress = Progress(Clock::now());
    if (FAILED(progress)) return progress;
    return progress == VFW_S_STATE_INTERMEDIATE ? S_FALSE : S_OK;
  }

  // A filter that refuses to pause or run leaves the whole graph stopped rather than half
  // running. Stop goes on through every filter and reports the first refusal.
  HRESULT Apply(const std::vector<IBaseFilter*>& order, FILTER_STATE target) {
    HRESULT result = S_OK;
    for (IBaseFilter* filter : order) {
      const HRESULT hr = target == State_Running  ? filter->Run(0)
                         : target == State_Paused ? filter->Pause()
                                                  : filter->Stop();
      if (SUCCEEDED(hr)) continue;
      if (target == State_Stopped) {
        if (SUCCEEDED(result)) result = hr;
        continue;
      }
      for (IBaseFilter* f : order) f->Stop();
      state_ = State_Stopped;
      return hr;
    }
    state_ = target;
    return result;
  }

  // Where the change to state_ stands: S_OK when every filter has completed it,
  // VFW_S_STATE_INTERMEDIATE while one is still on its way when the deadline passes. A live
  // source (VFW_S_CANT_CUE) cannot cue a picture while paused, so nobody waits for one.
  HRESULT Progress(std::optional<Clock::time_point> deadline) {
    const auto order = DownstreamFirst();
    std::vector<IBaseFilter*> pending;
    bool live = false;
    for (IBaseFilter* filter : order) {
      FILTER_STATE state;
      const HRESULT hr = filter->GetState(0, &state);
      if (FAILED(hr)) return hr;
      if (hr == VFW_S_CANT_CUE) live = true;
      if (hr == VFW_S_STATE_INTERMEDIATE) pending.push_back(filter);
    }
    for (IBaseFilter* filter : pending) {
      if (live) break;
      FILTER_STATE state;
      const HRESULT hr = filter->GetState(RemainingMs(deadline), &state);
      if (FAILED(hr)) return hr;
      if (hr == VFW_S_CANT_CUE) live = true;
      if (hr == VFW_S_STATE_INTERMEDIATE) return VFW_S_STATE_INTERMEDIATE;
    }
    if (live && state_ == State_Paused) return VFW_S_CANT_CUE;
    return S_OK;
  }

  static DWORD RemainingMs(std::optional<Clock::time_point> deadline) {
    if (!deadline) return kInfinite;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
    return static_cast<DWORD>(std::max<std::int64_t>(0, left.count()));
  }

  // Takes a filter out of the graph: stopped, unplugged at every pin, told it has left.
  void Retire(IBaseFilter* filter) {
    if (state_ != State_Stopped) filter->Stop();
    for (const auto& pin : PinsOf(filter)) DisconnectBothEnds(pin.get());
    filter->JoinFilterGraph(nullptr, nullptr);
  }

  void ReleaseAllFilters() {
    for (IBaseFilter* filter : DownstreamFirst()) {
      if (state_ != State_Stopped) filter->Stop();
    }
    state_ = State_Stopped;
    for (const Entry& e : filters_) Retire(e.filter.get());
    filters_.clear();
  }

  template <class Call>
  HRESULT WithVideoWindow(Call call) {
    for (const Entry& e : filters_) {
      com::Ref<IVideoWindow> window;
      if (SUCCEEDED(e.filter->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(window.put())))) {
        return call(window.get());
      }
    }
    return E_NOINTERFACE;
  }

  std::vector<Entry> filters_;
  FILTER_STATE state_ = State_Stopped;
};

const com::ClassRegistration kFilterGraphClass(CLSID_FilterGraph, com::CreateAndQuery<FilterGraph>);

}  // namespace
}  // namespace dshow
