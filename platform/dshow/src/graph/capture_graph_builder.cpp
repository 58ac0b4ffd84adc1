// The capture graph builder: finds a source's outputs by category and media type, connects the
// preview to a renderer (through a tee when the source has no preview output of its own), and
// finds interfaces on those outputs.
#include "graph/pins.h"
#include "graph/smart_tee.h"
#include "internal_interfaces.h"

namespace dshow {
namespace {

bool CarriesType(IPin* pin, const GUID* type) {
  if (!type) return true;
  // A pin that does not say what it carries is tried rather than passed over.
  const auto major = MajorTypeOf(pin);
  return !major || *major == *type;
}

enum class Connection { Any, Free };

com::Ref<IPin> FindOutput(IBaseFilter* filter, const GUID* category, const GUID* type, Connection wanted) {
  for (auto& pin : PinsOf(filter)) {
    if (DirectionOf(pin.get()) != PINDIR_OUTPUT) continue;
    if (category && CategoryOf(pin.get()) != *category) continue;
    if (!CarriesType(pin.get(), type)) continue;
    if (wanted == Connection::Free && PeerOf(pin.get())) continue;
    return pin;
  }
  return {};
}

com::Ref<IPin> FindFreeInput(IBaseFilter* filter) {
  for (auto& pin : PinsOf(filter)) {
    if (DirectionOf(pin.get()) == PINDIR_INPUT && !PeerOf(pin.get())) return pin;
  }
  return {};
}

class CaptureGraphBuilder final : public com::Object<ICaptureGraphBuilder2> {
 public:
  HRESULT SetFiltergraph(IGraphBuilder* pfg) override {
    if (!pfg) return E_POINTER;
    if (graph_) return E_UNEXPECTED;
    graph_ = com::Ref<IGraphBuilder>::Share(pfg);
    return S_OK;
  }

  HRESULT GetFiltergraph(IGraphBuilder** ppfg) override {
    if (!ppfg) return E_POINTER;
    *ppfg = com::Ref<IGraphBuilder>(graph_).detach();
    return *ppfg ? S_OK : E_UNEXPECTED;
  }

  HRESULT FindInterface(const GUID* pCategory, const GUID* pType, IBaseFilter* pf, REFIID riid, void** ppint) override {
    if (!ppint) return E_POINTER;
    *ppint = nullptr;
    if (!pf) return E_POINTER;
    if (!pCategory) return SUCCEEDED(pf->QueryInterface(riid, ppint)) ? S_OK : E_NOINTERFACE;
    const com::Ref<IPin> pin = FindOutput(pf, pCategory, pType, Connection::Any);
    if (!pin) return E_FAIL;
    return SUCCEEDED(pin->QueryInterface(riid, ppint)) ? S_OK : E_NOINTERFACE;
  }

  HRESULT RenderStream(const GUID* pCategory, const GUID* pType, IUnknown* pSource, IBaseFilter* pfCompressor,
                       IBaseFilter* pfRenderer) override {
    if (!pSource) return E_POINTER;
    if (!graph_) return E_UNEXPECTED;
    // Only a direct connection to a named renderer is offered: what a camera preview needs.
    if (pfCompressor || !pfRenderer) return E_INVALIDARG;

    com::Ref<IPin> output;
    com::Ref<IBaseFilter> tee;
    com::Ref<IBaseFilter> source;
    if (SUCCEEDED(pSource->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(source.put())))) {
      output = FindOutput(source.get(), pCategory, pType, Connection::Free);
      if (!output && pCategory && *pCategory == PIN_CATEGORY_PREVIEW) {
        const HRESULT hr = PreviewThroughTee(source.get(), pType, &tee, &output);
        if (FAILED(hr)) return hr;
      }
    } else if (FAILED(pSource->QueryInterface(IID_IPin, reinterpret_cast<void**>(output.put())))) {
      return E_INVALIDARG;
    }
    if (!output) return E_FAIL;

    const com::Ref<IPin> input = FindFreeInput(pfRenderer);
    const HRESULT hr = input ? graph_->ConnectDirect(output.get(), input.get(), nullptr) : VFW_E_CANNOT_CONNECT;
    if (FAILED(hr)) {
      if (tee) graph_->RemoveFilter(tee.get());  // leave the graph as it was found
      return hr;
    }
    return tee ? VFW_S_NOPREVIEWPIN : S_OK;
  }

 private:
  // Puts a tee behind the capture output and gives the tee and its preview output. A failed
  // connection takes the tee out again, so the graph is left as it was found.
  HRESULT PreviewThroughTee(IBaseFilter* source, const GUID* type, com::Ref<IBaseFilter>* inserted,
                            com::Ref<IPin>* preview) {
    const com::Ref<IPin> capture = FindOutput(source, &PIN_CATEGORY_CAPTURE, type, Connection::Any);
    if (!capture) return E_FAIL;
    if (PeerOf(capture.get())) return VFW_E_ALREADY_CONNECTED;

    SmartTeePins pins{};
    const com::Ref<IBaseFilter> tee(CreateSmartTee(&pins));
    if (const HRESULT hr = graph_->AddFilter(tee.get(), L"Smart Tee"); FAILED(hr)) return hr;
    if (const HRESULT hr = graph_->ConnectDirect(capture.get(), pins.input, nullptr); FAILED(hr)) {
      graph_->RemoveFilter(tee.get());
      return hr;
    }
    *inserted = tee;
    *preview = com::Ref<IPin>::Share(pins.preview);
    return S_OK;
  }

  com::Ref<IGraphBuilder> graph_;
};

const com::ClassRegistration kCaptureGraphBuilderClass(CLSID_CaptureGraphBuilder2,
                                                       com::CreateAndQuery<CaptureGraphBuilder>);

}  // namespace
}  // namespace dshow
