/*
 * Runs engine code against in-process COM classes that log calls and answer from a script, so no
 * camera or real filter graph is needed. The objects share one World: Answer records a call and
 * finds its result, and the fakes read cameras, picture and graph state from the same place.
 * RegisterFakes ties the class ids to creators; from there the device enumerator leads through
 * EnumMoniker to a Moniker, which binds to a property bag or a source filter for its camera. The
 * graph holds references on the filters added to it, and the capture builder holds one on the
 * graph. A test fills the World before the engine makes the calls it is meant to influence.
 */
#include "fake_directshow.h"

#include <internal_interfaces.h>

#include <algorithm>
#include <cstring>

namespace fake {

World& TheWorld() {
  static World world;
  return world;
}

// Replaces log, script, cameras and picture together. The monikers are destroyed with the old
// World, so a moniker pointer obtained earlier must not be used afterwards, not even to release
// it.
void ResetWorld() { TheWorld() = World{}; }

HRESULT World::Answer(const std::string& name, const std::string& detail) {
  const std::string call = detail.empty() ? name : name + "(" + detail + ")";
  // Logged before the lookup, so calls scripted to fail appear in the log too. Script entries are
  // not used up: a result stays in force until the test changes the map.
  calls.push_back(call);
  if (auto found = results.find(call); found != results.end()) return found->second;
  if (auto found = results.find(name); found != results.end()) return found->second;
  return S_OK;
}

// Compares the whole logged text, so a call with a detail has to be counted with it:
// "Graph.GetState" does not count "Graph.GetState(500)". Use CallsOf to match by beginning.
int World::Count(const std::string& call) const {
  return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

std::vector<std::string> World::CallsOf(const std::string& prefix) const {
  std::vector<std::string> matching;
  // rfind with position 0 can match only at the very start, which makes it a test for the prefix.
  for (const auto& call : calls)
    if (call.rfind(prefix, 0) == 0) matching.push_back(call);
  return matching;
}

namespace {

// Characters outside ASCII become '?', so a log entry keeps one character for each wchar_t of the
// name.
std::string Narrow(const std::wstring& text) {
  std::string narrow;
  for (wchar_t c : text) narrow += c < 128 ? static_cast<char>(c) : '?';
  return narrow;
}

// The log shows whether a pointer was given, not its value, so that logs compare across runs.
std::string SetOrNull(const void* pointer) { return pointer ? "set" : "null"; }

std::string RectText(const RECT* rect) {
  // A missing rectangle is logged differently from an empty one, which reads "0,0,0,0".
  if (!rect) return "null";
  return std::to_string(rect->left) + "," + std::to_string(rect->top) + "," + std::to_string(rect->right) + "," +
         std::to_string(rect->bottom);
}

// A query the test wants refused is scripted as "<label>.QueryInterface(<interface>)"; queries
// are not logged, only answered.
HRESULT ScriptedQuery(const std::string& label, REFIID iid) {
  // Only interfaces in this table can be refused by script. For the others the function gives
  // S_OK, which does not grant the interface: the caller still passes the query on to its base
  // class.
  static const std::pair<const GUID*, const char*> names[] = {
      {&IID_IMediaControl, "IMediaControl"},         {&IID_IMediaEvent, "IMediaEvent"},
      {&IID_IVideoWindow, "IVideoWindow"},           {&IID_IBasicVideo, "IBasicVideo"},
      {&IID_IVMRFilterConfig, "IVMRFilterConfig"},   {&IID_IVMRWindowlessControl, "IVMRWindowlessControl"},
      {&IID_IVMRFilterConfig9, "IVMRFilterConfig9"}, {&IID_IVMRWindowlessControl9, "IVMRWindowlessControl9"},
      {&IID_IAMVideoProcAmp, "IAMVideoProcAmp"},     {&IID_IAMStreamConfig, "IAMStreamConfig"},
  };
  for (const auto& [id, name] : names) {
    if (*id != iid) continue;
    const auto found = TheWorld().results.find(label + ".QueryInterface(" + name + ")");
    return found == TheWorld().results.end() ? S_OK : found->second;
  }
  return S_OK;
}

// The block comes from the COM task allocator because the receiver is expected to free it with
// CoTaskMemFree. The caller checks for an empty picture first.
BYTE* CopyToTaskMemory(const std::vector<BYTE>& bytes) {
  auto* copy = static_cast<BYTE*>(CoTaskMemAlloc(bytes.size()));
  std::memcpy(copy, bytes.data(), bytes.size());
  return copy;
}

// ---- filters -------------------------------------------------------------------------------------

template <class... More>
class Filter : public com::Object<IBaseFilter, More...> {
 public:
  explicit Filter(std::string label) : label_(std::move(label)) {}
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    // The script can only take an interface away. Without a scripted failure the base class
    // decides, so an interface the object does not implement cannot be added by scripting S_OK.
    if (const HRESULT hr = ScriptedQuery(label_, iid); FAILED(hr)) {
      *ppv = nullptr;
      return hr;
    }
    return com::Object<IBaseFilter, More...>::QueryInterface(iid, ppv);
  }
  HRESULT GetClassID(CLSID*) override { return E_NOTIMPL; }
  // State changes on a single filter are neither logged nor stored; the logged Run, Pause and Stop
  // are the graph's.
  HRESULT Stop() override { return S_OK; }
  HRESULT Pause() override { return S_OK; }
  HRESULT Run(REFERENCE_TIME) override { return S_OK; }
  HRESULT GetState(DWORD, FILTER_STATE* state) override {
    *state = State_Stopped;
    return S_OK;
  }
  HRESULT EnumPins(IEnumPins**) override { return E_NOTIMPL; }
  HRESULT JoinFilterGraph(IFilterGraph*, LPCWSTR) override { return S_OK; }
  const std::string& Label() const { return label_; }

 protected:
  // Puts the object's label before the method, so one class can serve several renderers: with the
  // label "VMR9", GetCurrentImage is logged and scripted as "VMR9.GetCurrentImage".
  HRESULT Answer(const std::string& method, const std::string& detail = "") {
    return TheWorld().Answer(label_ + "." + method, detail);
  }

 private:
  std::string label_;
};

// Keeps its own copy of the camera, taken when the moniker is bound. Changing the World's cameras
// after that does not affect a filter that already exists.
class SourceFilter : public Filter<IAMStreamConfig, IAMVideoProcAmp> {
 public:
  explicit SourceFilter(const Camera& camera) : Filter("Source"), camera_(camera) {}

  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid == IID_IAMVideoProcAmp) {
      // Unlike other queries, this one is logged, as "Source.QueryProcAmp". A scripted failure
      // code wins over the camera's hasProcAmp, which gives E_NOINTERFACE; if both allow it, the
      // general query script below can still refuse.
      const HRESULT hr = Answer("QueryProcAmp");
      if (FAILED(hr) || !camera_.hasProcAmp) {
        *ppv = nullptr;
        return FAILED(hr) ? hr : E_NOINTERFACE;
      }
    }
    return Filter::QueryInterface(iid, ppv);
  }

  HRESULT GetFormat(AM_MEDIA_TYPE** ppmt) override {
    const HRESULT hr = Answer("GetFormat");
    // Any answer but S_OK, S_FALSE included, returns before the out pointer is written, so the
    // caller has a media type to free only after S_OK.
    if (hr != S_OK) return hr;
    // The structure and its format block are two task allocations, and both pass to the caller.
    // DeleteMediaType at the end frees them as a pair.
    auto* pmt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    *pmt = AM_MEDIA_TYPE{};
    pmt->majortype = MEDIATYPE_Video;
    pmt->formattype = camera_.formatType;
    // The block is a VIDEOINFOHEADER even if the camera names a different formatType, so a test
    // can offer a format the engine should not recognise without changing the memory layout.
    pmt->cbFormat = sizeof(VIDEOINFOHEADER);
    auto* info = static_cast<VIDEOINFOHEADER*>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
    *info = VIDEOINFOHEADER{};
    // Counted in units of 100 ns: the default of 333333 is about 30 frames a second.
    info->AvgTimePerFrame = camera_.interval;
    pmt->pbFormat = reinterpret_cast<BYTE*>(info);
    *ppmt = pmt;
    return S_OK;
  }

  // Stores the interval only on success, so requestedInterval keeps its earlier value after a
  // refused call. pbFormat must point to a VIDEOINFOHEADER, as the one from GetFormat does.
  HRESULT SetFormat(AM_MEDIA_TYPE* pmt) override {
    const HRESULT hr = Answer("SetFormat");
    if (SUCCEEDED(hr))
      TheWorld().requestedInterval = reinterpret_cast<VIDEOINFOHEADER*>(pmt->pbFormat)->AvgTimePerFrame;
    return hr;
  }

  HRESULT GetRange(LONG property, LONG* pMin, LONG* pMax, LONG* pStep, LONG* pDefault, LONG* pCaps) override {
    const HRESULT hr = Answer("GetRange", std::to_string(property));
    if (FAILED(hr)) return hr;
    // A property without an entry counts as unsupported, and the out values stay untouched. An
    // entry must hold all five numbers, since they are read by position.
    const auto found = camera_.ranges.find(property);
    if (found == camera_.ranges.end()) return E_PROP_ID_UNSUPPORTED;
    const auto& r = found->second;
    *pMin = r[0], *pMax = r[1], *pStep = r[2], *pDefault = r[3], *pCaps = r[4];
    return S_OK;
  }

  // The detail holds property, value and flags, so Set(3, 50, 2) is logged as
  // "Source.Set(3,50,2)". The value is stored only on success; the flags appear in the log alone.
  HRESULT Set(LONG property, LONG value, LONG flags) override {
    const HRESULT hr =
        Answer("Set", std::to_string(property) + "," + std::to_string(value) + "," + std::to_string(flags));
    if (SUCCEEDED(hr)) TheWorld().procAmpValues[property] = value;
    return hr;
  }

  HRESULT Get(LONG property, LONG* value, LONG* flags) override { return E_NOTIMPL; }

  const Camera& camera() const { return camera_; }

 private:
  static constexpr HRESULT E_PROP_ID_UNSUPPORTED = static_cast<HRESULT>(0x80070490);
  Camera camera_;
};

// The legacy renderer: its picture comes through IBasicVideo.
class VideoRenderer : public Filter<IBasicVideo> {
 public:
  VideoRenderer() : Filter("VideoRenderer") {}
  // Works in two calls: a null image pointer asks for the size, the next call copies. They are
  // logged as "size" and "copy", so a test can let the first succeed and the second fail.
  HRESULT GetCurrentImage(LONG* pBufferSize, LONG* pDIBImage) override {
    const HRESULT hr = Answer("GetCurrentImage", pDIBImage ? "copy" : "size");
    if (FAILED(hr)) return hr;
    const auto& image = TheWorld().currentImage;
    if (image.empty()) return E_UNEXPECTED;
    if (!pDIBImage) {
      *pBufferSize = static_cast<LONG>(image.size());
      return S_OK;
    }
    // The buffer size is an input on the copying call; one that is too small is refused before
    // anything is written.
    if (*pBufferSize < static_cast<LONG>(image.size())) return E_OUTOFMEMORY;
    std::memcpy(pDIBImage, image.data(), image.size());
    return S_OK;
  }
};

// The two windowless renderers differ only in their interfaces' names.
template <class Config, class Windowless>
class WindowlessRenderer : public Filter<Config, Windowless> {
 public:
  explicit WindowlessRenderer(std::string label) : Filter<Config, Windowless>(std::move(label)) {}
  HRESULT SetNumberOfStreams(DWORD streams) override {
    // The base class depends on the template parameters, so its members are found only through
    // this->.
    return this->Answer("SetNumberOfStreams", std::to_string(streams));
  }
  HRESULT SetRenderingMode(DWORD mode) override { return this->Answer("SetRenderingMode", std::to_string(mode)); }
  HRESULT SetVideoPosition(const LPRECT source, const LPRECT destination) override {
    // The two rectangles are parted by a blank: no source and a 640 x 480 destination give "null
    // 0,0,640,480".
    return this->Answer("SetVideoPosition", RectText(source) + " " + RectText(destination));
  }
  HRESULT SetVideoClippingWindow(HWND hwnd) override { return this->Answer("SetVideoClippingWindow", SetOrNull(hwnd)); }
  HRESULT RepaintVideo(HWND hwnd, HDC) override { return this->Answer("RepaintVideo", SetOrNull(hwnd)); }
  // Each call hands out a fresh copy that the caller has to free. The World keeps the original, so
  // a test can compare the grabbed bytes with it. On failure the out pointer is not written.
  HRESULT GetCurrentImage(BYTE** lpDib) override {
    const HRESULT hr = this->Answer("GetCurrentImage");
    if (FAILED(hr)) return hr;
    if (TheWorld().currentImage.empty()) return E_UNEXPECTED;
    *lpDib = CopyToTaskMemory(TheWorld().currentImage);
    return S_OK;
  }
  HRESULT SetBorderColor(COLORREF colour) override { return this->Answer("SetBorderColor", std::to_string(colour)); }
};
using DefaultRenderer = WindowlessRenderer<IVMRFilterConfig, IVMRWindowlessControl>;
using Vmr9Renderer = WindowlessRenderer<IVMRFilterConfig9, IVMRWindowlessControl9>;

// ---- the graph manager and the capture graph builder ---------------------------------------------

class Graph : public com::Object<IGraphBuilder, IMediaControl, IMediaEventEx, IVideoWindow> {
 public:
  ~Graph() override {
    // Gives back the references AddFilter took for filters that were never removed.
    for (auto& [filter, name] : filters_) filter->Release();
  }

  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (const HRESULT hr = ScriptedQuery("Graph", iid); FAILED(hr)) {
      *ppv = nullptr;
      return hr;
    }
    return Object::QueryInterface(iid, ppv);
  }

  HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override {
    // Answered before the null check, so an attempt to add a null filter shows in the log as well.
    // The reference is taken only after both checks, so a refused add holds nothing.
    const HRESULT hr = TheWorld().Answer("Graph.AddFilter", Narrow(name ? name : L""));
    if (!filter) return E_POINTER;
    if (FAILED(hr)) return hr;
    filter->AddRef();
    filters_.emplace_back(filter, name ? name : L"");
    return hr;
  }
  HRESULT RemoveFilter(IBaseFilter* filter) override {
    // Found by comparing pointers, so the filter must be given through the same IBaseFilter
    // pointer as in AddFilter. One that is not there is logged as "?" and gives VFW_E_NOT_IN_GRAPH
    // whatever the script says. One that is there is taken out even when the scripted answer is a
    // failure.
    const auto found = std::find_if(filters_.begin(), filters_.end(), [&](auto& f) { return f.first == filter; });
    const HRESULT hr = TheWorld().Answer("Graph.RemoveFilter", found == filters_.end() ? "?" : Narrow(found->second));
    if (found == filters_.end()) return VFW_E_NOT_IN_GRAPH;
    found->first->Release();
    filters_.erase(found);
    return hr;
  }
  HRESULT ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }

  HRESULT Run() override { return Change("Graph.Run", State_Running); }
  HRESULT Pause() override { return Change("Graph.Pause", State_Paused); }
  HRESULT Stop() override { return Change("Graph.Stop", State_Stopped); }
  HRESULT GetState(LONG timeout, OAFilterState* state) override {
    auto& world = TheWorld();
    ++world.getStateCalls;
    HRESULT hr = world.Answer("Graph.GetState", std::to_string(timeout));
    *state = world.graphState;
    // A queued answer replaces both the scripted result and the graph's state, and is used up by
    // this call. It does not change graphState, so once the queue is empty the real state is
    // reported again. That lets a test play a slow transition step by step.
    if (!world.stateAnswers.empty()) {
      std::tie(hr, *state) = world.stateAnswers.front();
      world.stateAnswers.pop_front();
    }
    return hr;
  }

  HRESULT GetEventHandle(OAEVENT*) override { return E_NOTIMPL; }
  HRESULT SetNotifyWindow(OAHWND hwnd, LONG message, LONG_PTR instance) override {
    // The window handle is logged as a number here, whereas put_Owner logs only whether one was
    // set.
    return TheWorld().Answer("Graph.SetNotifyWindow",
                             std::to_string(hwnd) + "," + std::to_string(message) + "," + std::to_string(instance));
  }

  HRESULT put_Owner(OAHWND owner) override {
    return TheWorld().Answer("Window.put_Owner", SetOrNull(reinterpret_cast<void*>(owner)));
  }
  HRESULT put_WindowStyle(LONG style) override {
    return TheWorld().Answer("Window.put_WindowStyle", std::to_string(style));
  }
  HRESULT put_Left(LONG v) override { return TheWorld().Answer("Window.put_Left", std::to_string(v)); }
  HRESULT put_Width(LONG v) override { return TheWorld().Answer("Window.put_Width", std::to_string(v)); }
  HRESULT put_Top(LONG v) override { return TheWorld().Answer("Window.put_Top", std::to_string(v)); }
  HRESULT put_Height(LONG v) override { return TheWorld().Answer("Window.put_Height", std::to_string(v)); }

 private:
  // S_FALSE means on the way there: the state stays what it was until the test says otherwise.
  HRESULT Change(const char* call, OAFilterState target) {
    const HRESULT hr = TheWorld().Answer(call);
    // A scripted failure leaves the state alone as well; only S_OK moves it to the target.
    if (hr == S_OK) TheWorld().graphState = target;
    return hr;
  }

  // Each pointer owns one reference. The name is kept so that RemoveFilter can log which filter
  // went.
  std::vector<std::pair<IBaseFilter*, std::wstring>> filters_;
};

class CaptureBuilder : public com::Object<ICaptureGraphBuilder2> {
 public:
  ~CaptureBuilder() override {
    // Matches the AddRef in SetFiltergraph; after a refused SetFiltergraph there is no graph to
    // release.
    if (graph_) graph_->Release();
  }
  HRESULT SetFiltergraph(IGraphBuilder* graph) override {
    const HRESULT hr = TheWorld().Answer("Builder.SetFiltergraph", SetOrNull(graph));
    if (FAILED(hr)) return hr;
    graph->AddRef();
    graph_ = graph;
    return hr;
  }
  HRESULT GetFiltergraph(IGraphBuilder**) override { return E_NOTIMPL; }
  HRESULT FindInterface(const GUID* category, const GUID* type, IBaseFilter* filter, REFIID riid,
                        void** ppint) override {
    const std::string media = *type == MEDIATYPE_Video ? "Video" : *type == MEDIATYPE_Interleaved ? "Interleaved" : "?";
    // Any category other than capture is logged as "Preview" here; in RenderStream the default is
    // the other way round.
    const std::string what = *category == PIN_CATEGORY_CAPTURE ? "Capture" : "Preview";
    HRESULT hr = TheWorld().Answer("Builder.FindInterface", what + "," + media);
    *ppint = nullptr;
    if (FAILED(hr)) return hr;
    // Only the source filter knows a camera. For any other filter the cast gives null and the
    // answer is E_NOINTERFACE.
    const auto* source = dynamic_cast<SourceFilter*>(filter);
    const GUID* offered = source ? source->camera().streamConfigMedia : nullptr;
    // The media type must be the one the camera offers. With streamConfigMedia set to
    // MEDIATYPE_Interleaved, a search for Video fails and one for Interleaved succeeds, so the
    // engine's second attempt can be tested.
    if (!offered || *offered != *type) return E_NOINTERFACE;
    return filter->QueryInterface(riid, ppint);
  }
  HRESULT RenderStream(const GUID* category, const GUID* type, IUnknown* source, IBaseFilter* compressor,
                       IBaseFilter* renderer) override {
    const std::string what = *category == PIN_CATEGORY_PREVIEW ? "Preview" : "Capture";
    // Connects nothing and only records the arguments: a preview without a compressor reads
    // "Preview,Video,set,null,set".
    return TheWorld().Answer("Builder.RenderStream", what + "," + (*type == MEDIATYPE_Video ? "Video" : "?") + "," +
                                                         SetOrNull(source) + "," + SetOrNull(compressor) + "," +
                                                         SetOrNull(renderer));
  }

 private:
  IGraphBuilder* graph_ = nullptr;
};

// ---- device enumeration ----------------------------------------------------------------------------

class PropertyBag final : public com::Object<IPropertyBag> {
 public:
  explicit PropertyBag(const Camera& camera) : camera_(camera) {}
  HRESULT Read(LPCOLESTR name, VARIANT* var, IErrorLog*) override {
    HRESULT hr = TheWorld().Answer("Bag.Read", Narrow(name));
    // The camera's own result counts only if the script did not already fail the call, so one
    // camera can fail while the others still give their names.
    if (SUCCEEDED(hr)) hr = camera_.nameResult;
    if (FAILED(hr)) return hr;
    // The variant has to arrive as VT_EMPTY, so a caller that skips VariantInit or reuses a filled
    // variant gets an error.
    if (std::wstring(name) != L"FriendlyName" || var->vt != VT_EMPTY) return E_INVALIDARG;
    var->vt = VT_BSTR;
    // The string now belongs to the caller's variant, and clearing that variant frees it.
    var->bstrVal = SysAllocString(camera_.name.c_str());
    return S_OK;
  }
  HRESULT Write(LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }

 private:
  Camera camera_;
};

}  // namespace

// Stays outside the unnamed namespace because the header declares it for World's list. Its
// reference count never deletes it: it starts at 0 for the World's ownership and counts only what
// was handed out, which keeps late calls observable.
class Moniker final : public IMoniker {
 public:
  explicit Moniker(size_t position) : position_(position) {}

  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (!com::InterfaceTraits<IMoniker>::Answers(iid)) return E_NOINTERFACE;
    AddRef();
    *ppv = static_cast<IMoniker*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // A release too many is noted instead of counted, because the unsigned count would wrap round
    // to a huge number and spoil MonikersHeld.
    if (refs_ == 0) {
      TheWorld().misuse.push_back("Moniker.Release");
      return 0;
    }
    return --refs_;
  }
  HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID riid, void** ppv) override {
    CheckHeld("Moniker.BindToObject");
    // Written straight to the log, not through Answer, so the script cannot fail it; the camera's
    // bindsAsFilter does that.
    TheWorld().calls.push_back("Moniker.BindToObject(" + std::to_string(position_) + ")");
    *ppv = nullptr;
    const Camera& camera = TheWorld().cameras.at(position_);
    if (!camera.bindsAsFilter) return E_FAIL;
    auto* filter = com::MakeObject<SourceFilter>(camera);
    const HRESULT hr = filter->QueryInterface(riid, ppv);
    // Drops the creator's reference. After a successful query the caller's reference keeps the
    // filter alive; after a failed one this frees it.
    filter->Release();
    return hr;
  }
  // Not logged, only checked for misuse. The camera's storageResult is the way to make it fail.
  HRESULT BindToStorage(IBindCtx*, IMoniker*, REFIID riid, void** ppv) override {
    CheckHeld("Moniker.BindToStorage");
    *ppv = nullptr;
    const Camera& camera = TheWorld().cameras.at(position_);
    if (FAILED(camera.storageResult)) return camera.storageResult;
    auto* bag = com::MakeObject<PropertyBag>(camera);
    const HRESULT hr = bag->QueryInterface(riid, ppv);
    bag->Release();
    return hr;
  }
  HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR*) override { return E_NOTIMPL; }

  ULONG refs() const { return refs_; }

 private:
  // Notes the misuse and lets the call go on, so the test runs to its end and can check the list.
  void CheckHeld(const char* call) {
    if (refs_ == 0) TheWorld().misuse.push_back(call);
  }
  // An index into the World's cameras, looked up on each bind, so the list must not get shorter
  // while monikers are in use.
  size_t position_;
  ULONG refs_ = 0;
};

// Adds up references, not monikers: one moniker held twice counts as 2, and 0 means the engine let
// go of them all.
long World::MonikersHeld() const {
  long held = 0;
  for (const auto& moniker : monikers) held += moniker->refs();
  return held;
}

namespace {

class EnumMoniker final : public com::Object<IEnumMoniker> {
 public:
  HRESULT Next(ULONG count, IMoniker** monikers, ULONG* fetched) override {
    auto& world = TheWorld();
    // Only a failure ends the call here. A scripted S_FALSE does not end the enumeration; running
    // out of cameras does.
    HRESULT hr = world.Answer("Enum.Next");
    if (fetched) *fetched = 0;
    if (FAILED(hr)) return hr;
    if (count != 1) return E_INVALIDARG;
    // Like the real enumerator, the end leaves the caller's slot as it was.
    if (next_ >= world.cameras.size()) return S_FALSE;
    world.monikers.push_back(std::make_unique<Moniker>(next_++));
    // This is the caller's reference. The World's ownership is not counted, so one Release brings
    // the count back to 0.
    world.monikers.back()->AddRef();
    monikers[0] = world.monikers.back().get();
    if (fetched) *fetched = 1;
    return S_OK;
  }
  HRESULT Skip(ULONG) override { return E_NOTIMPL; }
  HRESULT Reset() override {
    next_ = 0;
    return S_OK;
  }

 private:
  size_t next_ = 0;
};

class DeviceEnumerator : public com::Object<ICreateDevEnum> {
 public:
  HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker** ppEnum, DWORD flags) override {
    *ppEnum = nullptr;
    const HRESULT hr = TheWorld().Answer("DevEnum.CreateClassEnumerator", std::to_string(flags));
    if (hr != S_OK) return hr;
    // An empty category gives S_FALSE and a null enumerator, as on the platform. S_FALSE passes
    // SUCCEEDED, so callers must test for S_OK or for null before using the enumerator.
    if (category != CLSID_VideoInputDeviceCategory || TheWorld().cameras.empty()) return S_FALSE;
    *ppEnum = com::MakeObject<EnumMoniker>();
    return S_OK;
  }
};

// Creation can be scripted to fail, under "Create <class>".
template <class T>
com::CreateFunction Creator() {
  return [](REFIID riid, void** ppv) -> HRESULT {
    // The script key takes the form "Create(FilterGraph)"; plain "Create" covers the classes
    // without an entry of their own.
    const HRESULT hr = TheWorld().Answer("Create", T::kName);
    if (FAILED(hr)) return hr;
    return com::CreateAndQuery<T>(riid, ppv);
  };
}

struct GraphClass : Graph {
  static constexpr const char* kName = "FilterGraph";
};
struct BuilderClass : CaptureBuilder {
  static constexpr const char* kName = "CaptureGraphBuilder2";
};
struct DevEnumClass : DeviceEnumerator {
  static constexpr const char* kName = "SystemDeviceEnum";
};
struct VideoRendererClass : VideoRenderer {
  static constexpr const char* kName = "VideoRenderer";
};
// Creation and method calls use different names: this one is created as "VideoRendererDefault",
// but its calls are logged under "VMR7".
struct DefaultRendererClass : DefaultRenderer {
  static constexpr const char* kName = "VideoRendererDefault";
  DefaultRendererClass() : DefaultRenderer("VMR7") {}
};
struct Vmr9RendererClass : Vmr9Renderer {
  static constexpr const char* kName = "VideoMixingRenderer9";
  Vmr9RendererClass() : Vmr9Renderer("VMR9") {}
};

}  // namespace

// The creators keep no state and read the World when they are called, so a ResetWorld after
// registration does not undo it.
void RegisterFakes() {
  com::RegisterClassObject(CLSID_FilterGraph, Creator<GraphClass>());
  com::RegisterClassObject(CLSID_CaptureGraphBuilder2, Creator<BuilderClass>());
  com::RegisterClassObject(CLSID_SystemDeviceEnum, Creator<DevEnumClass>());
  com::RegisterClassObject(CLSID_VideoRenderer, Creator<VideoRendererClass>());
  com::RegisterClassObject(CLSID_VideoRendererDefault, Creator<DefaultRendererClass>());
  com::RegisterClassObject(CLSID_VideoMixingRenderer9, Creator<Vmr9RendererClass>());
}

std::vector<BYTE> MakeBitmap(LONG width, LONG height, WORD bitCount, DWORD sizeImage, DWORD colours,
                             DWORD compression) {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = bitCount;
  header.biCompression = compression;
  header.biSizeImage = sizeImage;
  // In a bitmap header 0 colours used means the full table, so 256 entries at 8 bits are stated as
  // 0 while 16 entries are stated as 16.
  const bool fullTable = bitCount <= 8 && colours == (1u << bitCount);
  header.biClrUsed = fullTable ? 0 : colours;
  // Three masks of four bytes each follow the header.
  const size_t masks = compression == BI_BITFIELDS ? 12 : 0;
  // Rows are rounded up to four bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 is 3, and 3
  // * 4 gives 12 bytes.
  const size_t stride = (static_cast<size_t>(width) * bitCount + 31) / 32 * 4;
  // The size comes from the dimensions, not from sizeImage, so a header that states 0 still has
  // real rows behind it. A negative height marks a top-down bitmap and counts by its absolute
  // value.
  const size_t pixels = stride * static_cast<size_t>(height < 0 ? -height : height);

  std::vector<BYTE> bitmap(sizeof header + masks + colours * 4 + pixels, 0x11);
  std::memcpy(bitmap.data(), &header, sizeof header);
  bitmap[bitmap.size() - pixels] = 0xC5;
  bitmap.back() = 0x5C;
  return bitmap;
}

}  // namespace fake

// The media layer's free functions, as the engine calls them.
void DeleteMediaType(AM_MEDIA_TYPE* pmt) {
  // Null is ignored without a log entry, so the logged calls equal the media types freed.
  if (!pmt) return;
  fake::TheWorld().calls.push_back("DeleteMediaType");
  // The format block goes first, because its pointer is read from the structure freed next.
  CoTaskMemFree(pmt->pbFormat);
  CoTaskMemFree(pmt);
}

// Knows a text for a few codes only, so that both ways of the error text are reachable.
DWORD AMGetErrorTextW(HRESULT hr, WCHAR* buffer, DWORD maxLength) {
  static const std::map<HRESULT, std::wstring> texts = {
      {E_FAIL, L"Unspecified failure."},
      {VFW_E_NOT_CONNECTED, L"The pins are not connected"},
      {E_POINTER, L"Invalid pointer"},
  };
  const auto found = texts.find(hr);
  // 0 means there is no text, which sends the engine to its "Unknown Error" wording.
  if (found == texts.end() || !buffer || maxLength == 0) return 0;
  // Keeps one place for the terminator, which the returned length leaves out: with room for 8,
  // "Invalid pointer" becomes "Invalid" and 7 is returned.
  const size_t length = std::min<size_t>(found->second.size(), maxLength - 1);
  std::wmemcpy(buffer, found->second.c_str(), length);
  buffer[length] = L'\0';
  return static_cast<DWORD>(length);
}
