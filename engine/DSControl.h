// The graph controller: one DirectShow filter graph, the interfaces that run it, the video
// renderer that shows it in a window, and the graph's entry in the running-object table.
#pragma once

#include <dshow.h>
#include <objbase.h>
#include <windows.h>

#include <string>
#include <vector>

#include "DSException.h"

class DSControl {
 public:
  DSControl();
  DSControl(const DSControl&) = delete;  // the fields own their references
  DSControl& operator=(const DSControl&) = delete;

  virtual ~DSControl();
  virtual void BuildGraph();
  virtual void DestroyGraph();
  virtual void Start();
  virtual void Run();
  virtual void Stop();
  virtual void Pause();
  virtual bool EnsureRunning();
  virtual void UpdateVideoPosition();
  virtual void ConfigureRenderer();
  virtual void ConfigureVideoWindow();
  virtual void ConfigureVMR7();
  virtual void ConfigureVMR9();
  virtual void UpdateVideoWindowPosition();
  virtual void UpdateVMR7Position();
  virtual void UpdateVMR9Position();
  virtual void RemoveFilters();

  void CreateGraph();
  void WaitForState(OAFilterState wanted);
  // A pure query, unlike EnsureRunning: true while the graph runs with its camera delivering. A
  // camera that ended its stream by itself (unplugged, stalled) fails the graph's state. Not
  // virtual: the seventeen virtual operations keep their slots.
  bool IsRunning();

  void AddVideoRenderer();
  void AddDefaultVideoRenderer();
  void AddVMR9Renderer();
  HRESULT Repaint();

  // Copies the renderer's current picture into buffer as a complete BMP file image and gives its
  // length, or 0 when there is no picture.
  DWORD GrabFrame(std::vector<BYTE>& buffer);

  // A camera that never delivers a frame must not hold the window for ever: the state polls of
  // Run and WaitForState give up after this many answers (10 s in all).
  static constexpr int kMaxStatePolls = 20;
  static constexpr LONG kStatePollTimeout = 500;

  IGraphBuilder* m_pGraph;
  ICaptureGraphBuilder2* m_pCaptureBuilder;
  IMediaControl* m_pMediaControl;
  IMediaEventEx* m_pMediaEvent;
  IVMRWindowlessControl9* m_pWindowless9;
  IVMRWindowlessControl* m_pWindowless7;
  IVideoWindow* m_pVideoWindow;
  HWND m_hVideoWnd;
  IBaseFilter* m_pSourceFilter;
  IBaseFilter* m_pRenderer;
  DWORD m_dwRotCookie;
  int m_nRendererMode;  // 0 legacy renderer window, 1 default renderer windowless, 2 VMR-9 windowless
  REFERENCE_TIME m_rtAvgTimePerFrame;
  RECT m_rcVideo;

 private:
  void AddRenderer(REFCLSID clsidRenderer, LPCWSTR name);
  void RevokeFromRot();
  void ReleaseGraph();
  DWORD GrabWindowlessFrame(std::vector<BYTE>& buffer);
  DWORD GrabRendererWindowFrame(std::vector<BYTE>& buffer);
};

// Publishes the graph in the running-object table under FormatRotItemName's name.
HRESULT RegisterInRot(IUnknown* pUnkGraph, DWORD* pdwRegister);

// "FilterGraph %08x pid %08x" with the low 32 bits of the graph's address and the process id.
std::wstring FormatRotItemName(const void* pGraph, DWORD processId);
