// What the graph tests share: a graph with its builder, made and torn down the way the engine
// does it, with a check that everything the test created is gone afterwards.
#pragma once

#include <gtest/gtest.h>

#include "doubles/graph_fake_source.h"
#include "graph/pins.h"
#include "internal_interfaces.h"

namespace graph_test {

template <class I>
com::Ref<I> Query(IUnknown* object, REFIID iid) {
  com::Ref<I> result;
  if (object) object->QueryInterface(iid, reinterpret_cast<void**>(result.put()));
  return result;
}

template <class I>
com::Ref<I> Create(REFCLSID clsid, REFIID iid) {
  com::Ref<I> result;
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, iid,
                             reinterpret_cast<void**>(result.put())),
            S_OK);
  return result;
}

class GraphFixture : public testing::Test {
 protected:
  void SetUp() override {
    liveBefore_ = com::LiveObjectCount();
    graph_ = Create<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder);
    control_ = Query<IMediaControl>(graph_.get(), IID_IMediaControl);
    builder_ = Create<ICaptureGraphBuilder2>(CLSID_CaptureGraphBuilder2, IID_ICaptureGraphBuilder2);
    ASSERT_EQ(builder_->SetFiltergraph(graph_.get()), S_OK);
  }

  // Whatever a test built, nothing it created may outlive the graph.
  void TearDown() override {
    if (control_) control_->Stop();
    source_.reset();
    renderer_.reset();
    control_.reset();
    builder_.reset();
    graph_.reset();
    EXPECT_EQ(com::LiveObjectCount(), liveBefore_);
  }

  FakeSource* AddSource(const FakeSourceOptions& options = {}) {
    source_ = com::Ref<FakeSource>(FakeSource::Create(options));
    EXPECT_EQ(graph_->AddFilter(source_.get(), L"Source Video"), S_OK);
    return source_.get();
  }

  IBaseFilter* AddRenderer(REFCLSID clsid, LPCWSTR name = L"Video Renderer Default") {
    renderer_ = Create<IBaseFilter>(clsid, IID_IBaseFilter);
    EXPECT_EQ(graph_->AddFilter(renderer_.get(), name), S_OK);
    return renderer_.get();
  }

  HRESULT RenderPreview() {
    return builder_->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, source_.get(), nullptr, renderer_.get());
  }

  IPin* RendererInput() {
    auto pins = dshow::PinsOf(renderer_.get());
    return pins.empty() ? nullptr : pins.front().get();  // the filter keeps it alive
  }

  long liveBefore_ = 0;
  com::Ref<IGraphBuilder> graph_;
  com::Ref<IMediaControl> control_;
  com::Ref<ICaptureGraphBuilder2> builder_;
  com::Ref<FakeSource> source_;
  com::Ref<IBaseFilter> renderer_;
};

}  // namespace graph_test
