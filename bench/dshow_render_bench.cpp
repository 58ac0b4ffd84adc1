// CPU cost of showing the picture: the test camera streams 1920x1080 at 30 frames a second for
// 10 s, once into a windowless renderer drawing into a shown window (the program's preview), and
// once with nothing connected to it, through the same graph, event loop and process. Prints both
// (user + system time from getrusage) and their ratio.
// Usage: dshow_render_bench [seconds] [format: yuyv|mjpeg|nv12]   (QT_QPA_PLATFORM=offscreen is
// the default when no display is set)
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QEvent>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <dshow.h>
#include <resource_table.h>
#include <window_core.h>

namespace {

constexpr int kVideoWidth = 640;  // about the size of the program's preview frame
constexpr int kVideoHeight = 360;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

class PaintCounter : public QObject {
 public:
  long paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

template <class T>
struct Released {
  T* p = nullptr;
  ~Released() {
    if (p) p->Release();
  }
  T** operator&() { return &p; }
  T* operator->() const { return p; }
  operator T*() const { return p; }
};

bool Check(HRESULT hr, const char* what) {
  if (SUCCEEDED(hr)) return true;
  std::fprintf(stderr, "%s failed: 0x%08x\n", what, unsigned(hr));
  return false;
}

template <class T>
bool Create(REFCLSID clsid, REFIID iid, Released<T>& object, const char* what) {
  return Check(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, reinterpret_cast<void**>(&object)), what);
}

struct RunResult {
  bool ok = false;
  double cpuSeconds = 0;
  double wallSeconds = 0;
  long paints = 0;
};

// The first test camera of the device enumerator, as the program binds it.
bool BindCamera(IBaseFilter** camera) {
  Released<ICreateDevEnum> devices;
  Released<IEnumMoniker> monikers;
  Released<IMoniker> moniker;
  if (!Create(CLSID_SystemDeviceEnum, IID_ICreateDevEnum, devices, "device enumerator") ||
      devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0) != S_OK) {
    return false;
  }
  // Real cameras come first; the test camera is the last entry.
  IMoniker* next = nullptr;
  while (monikers->Next(1, &next, nullptr) == S_OK) {
    if (moniker.p) moniker.p->Release();
    moniker.p = next;
  }
  return moniker.p && Check(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(camera)),
                            "binding the camera");
}

// Streams for the given time, with or without the renderer, and measures the process's CPU.
RunResult Stream(HWND window, bool withRenderer, int seconds) {
  RunResult result;
  Released<IGraphBuilder> graph;
  Released<IMediaControl> control;
  Released<ICaptureGraphBuilder2> builder;
  Released<IBaseFilter> camera;
  Released<IBaseFilter> renderer;
  if (!Create(CLSID_FilterGraph, IID_IGraphBuilder, graph, "filter graph") ||
      !Check(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)), "media control") ||
      !Create(CLSID_CaptureGraphBuilder2, IID_ICaptureGraphBuilder2, builder, "capture graph builder") ||
      !Check(builder->SetFiltergraph(graph), "SetFiltergraph") || !BindCamera(&camera) ||
      !Check(graph->AddFilter(camera, L"Source Video"), "adding the camera")) {
    return result;
  }
  Released<IVMRWindowlessControl> windowless;
  if (withRenderer) {
    Released<IVMRFilterConfig> config;
    RECT video{10, 10, 10 + kVideoWidth, 10 + kVideoHeight};
    if (!Create(CLSID_VideoRendererDefault, IID_IBaseFilter, renderer, "renderer") ||
        !Check(graph->AddFilter(renderer, L"Video Renderer Default"), "adding the renderer") ||
        !Check(renderer->QueryInterface(IID_IVMRFilterConfig, reinterpret_cast<void**>(&config)), "filter config") ||
        !Check(config->SetRenderingMode(VMRMode_Windowless), "windowless mode") ||
        !Check(renderer->QueryInterface(IID_IVMRWindowlessControl, reinterpret_cast<void**>(&windowless)),
               "windowless control") ||
        !Check(windowless->SetVideoClippingWindow(window), "clipping window") ||
        !Check(windowless->SetVideoPosition(nullptr, &video), "video position") ||
        !Check(builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, camera, nullptr, renderer),
               "rendering the preview")) {
      return result;
    }
  }

  PaintCounter counter;
  QWidget* widget = win32::WidgetOf(window);
  widget->installEventFilter(&counter);
  const double cpuStart = CpuSeconds();
  QElapsedTimer wall;
  wall.start();
  if (!Check(control->Run(), "running the graph")) return result;
  // An event loop that sleeps until the next event: processEvents returns at once when nothing is
  // pending, and spinning on it would be measured as the stream's cost.
  QEventLoop loop;
  QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
  loop.exec();
  control->Stop();
  result.cpuSeconds = CpuSeconds() - cpuStart;
  result.wallSeconds = wall.elapsed() / 1000.0;
  widget->removeEventFilter(&counter);
  result.paints = counter.paints;
  if (renderer) graph->RemoveFilter(renderer);
  graph->RemoveFilter(camera);
  result.ok = true;
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const std::string format = argc > 2 ? argv[2] : "yuyv";
  const std::string camera = "Bench Camera:size=1920x1080,fps=30,format=" + format;
  setenv("LENTORA_TEST_CAMERAS", camera.c_str(), 1);
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 0);

  QApplication app(argc, argv);
  CoInitialize(nullptr);
  static const win32::res::DialogTemplate kWindow{
      0, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 0, 0, 0, 440, 260, L"Render benchmark", L"MS Shell Dlg", 8,
      {}};
  const HWND window = win32::CreateDialogFromTemplate(kWindow, nullptr, nullptr, nullptr);
  if (!window) {
    std::fprintf(stderr, "no window\n");
    return 1;
  }

  const RunResult bare = Stream(window, false, seconds);
  const RunResult shown = Stream(window, true, seconds);
  DestroyWindow(window);
  CoUninitialize();
  if (!bare.ok || !shown.ok) return 1;

  std::printf("test camera 1920x1080 %s at 30 fps for %d s\n", format.c_str(), seconds);
  std::printf("  no renderer:         CPU %6.2f s over %5.1f s = %5.1f%% of one core\n", bare.cpuSeconds,
              bare.wallSeconds, 100.0 * bare.cpuSeconds / bare.wallSeconds);
  std::printf("  windowless renderer: CPU %6.2f s over %5.1f s = %5.1f%% of one core, %ld repaints of %dx%d\n",
              shown.cpuSeconds, shown.wallSeconds, 100.0 * shown.cpuSeconds / shown.wallSeconds, shown.paints,
              kVideoWidth, kVideoHeight);
  std::printf("  ratio renderer / none: %.2f\n", bare.cpuSeconds > 0 ? shown.cpuSeconds / bare.cpuSeconds : 0.0);
  return 0;
}
