// The engine on stand-in DirectShow classes. Every test ends by destroying its engine and
// checking that nothing it created is still alive and no moniker is still held.
#pragma once

#include <DSControl.h>
#include <WebCam.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fake_directshow.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

inline const HWND kWindow = reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x5150));

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitialize(nullptr);
    fake::ResetWorld();
    fake::RegisterFakes();
    live_at_start_ = com::LiveObjectCount();
  }

  void TearDown() override {
    engine_.reset();
    EXPECT_EQ(com::LiveObjectCount(), live_at_start_) << "an object outlived its engine";
    EXPECT_EQ(world().MonikersHeld(), 0) << "a moniker was not released";
    EXPECT_THAT(world().misuse, IsEmpty()) << "calls on objects already released";
    CoUninitialize();
  }

  static fake::World& world() { return fake::TheWorld(); }

  static fake::Camera& AddCamera(const std::wstring& name = L"Camera") {
    fake::Camera camera;
    camera.name = name;
    camera.ranges[VideoProcAmp_Brightness] = {-64, 64, 1, 0, VideoProcAmp_Flags_Manual};
    camera.ranges[VideoProcAmp_Contrast] = {0, 95, 5, 32, VideoProcAmp_Flags_Auto | VideoProcAmp_Flags_Manual};
    world().cameras.push_back(camera);
    return world().cameras.back();
  }

  template <class Engine = WebCam>
  Engine& Make() {
    engine_ = std::make_unique<Engine>();
    return static_cast<Engine&>(*engine_);
  }

  // Configured as the main window configures it before every build, then built.
  WebCam& Built(int mode = 1, HWND window = kWindow) {
    if (world().cameras.empty()) AddCamera();
    WebCam& cam = Make();
    cam.m_nVideoDevice = 0;
    cam.m_nRendererMode = mode;
    cam.m_hVideoWnd = window;
    cam.m_rtAvgTimePerFrame = 400000;
    cam.m_rcVideo = RECT{10, 20, 330, 260};
    cam.BuildGraph();
    return cam;
  }

  // The engine made last, also when its build threw.
  WebCam& Current() { return static_cast<WebCam&>(*engine_); }

  // The engine is destroyed here, before the fixture checks what it left behind.
  void DestroyEngine() { engine_.reset(); }

 private:
  std::unique_ptr<DSControl> engine_;
  long live_at_start_ = 0;
};

// Runs f and gives the HRESULT it threw, or S_OK when it threw none.
template <class F>
HRESULT ThrownCode(F&& f) {
  try {
    f();
  } catch (HRESULT hr) {
    return hr;
  }
  return S_OK;
}

// Runs f and gives the DSException it threw; fails the test when it threw none.
template <class F>
DSException ThrownException(F&& f) {
  try {
    f();
  } catch (const DSException& e) {
    return e;
  }
  ADD_FAILURE() << "no DSException was thrown";
  return DSException(S_OK, L"");
}

// What a failing call threw: the code, and the DSException's text or "(bare)" for a bare code.
struct Failure {
  HRESULT code = S_OK;
  std::wstring text;
};

// Runs f and gives what it threw, of either kind; S_OK and no text when it threw nothing.
template <class F>
Failure ThrownFailure(F&& f) {
  try {
    f();
  } catch (const DSException& e) {
    return {e.m_hr, e.m_text};
  } catch (HRESULT hr) {
    return {hr, L"(bare)"};
  }
  return {};
}
