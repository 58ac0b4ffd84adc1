// A camera of our own for the PipeWire tests: publishes a Video/Source node on the session's
// daemon, driving itself at its frame rate, with what GStreamer's test source cannot show:
// brightness and contrast properties (PropInfo and Props) that really change the picture, a node
// that goes away mid-stream while its program lives on, a node that stops sending, and damaged
// MJPEG frames.
//
// Each picture is a grey ramp with a bar that moves one step a frame, so that consecutive frames
// differ. Its number is written into it, so that a test can tell which frames arrived: in raw
// formats as 16 bits across the first 16 pixels of the first row (dark 0, light 1, before the
// controls apply), in MJPEG in a comment segment ("frame N") after the start-of-image marker.
//
// Usage: lentora_pipewire_test_node --name NAME --description TEXT [--format yuy2|mjpeg]
//          [--size WxH] [--fps N] [--controls] [--stall-after N] [--vanish-after N] [--damaged]
//          [--padding N] [--bars]
//   --controls        brightness -64..64 (default 0) and contrast 0..100 (default 32)
//   --float-controls  as libcamera's: floating-point brightness -1..1 (default 0) and contrast
//                     0..32 (default 1, the picture unchanged)
//   --stall-after N   each stream sends N frames, then nothing (the next stream again N)
//   --vanish-after N  the node goes away once a stream has sent N frames; the program lives on
//   --damaged         MJPEG frames 1, 4, 7, ... are cut in half, frames 2, 5, 8, ... are whole
//                     but their chunk is flagged corrupted; 0, 3, 6, ... are whole and clean
//   --bars            colour bars over the upper two thirds of the picture (the benchmarks look
//                     for them on the screen)
//   --padding N       YUY2 rows N bytes longer than the picture's, the padding zero (which no
//                     pixel of the picture is: its luma stays within 16..235)
// SIGUSR1 takes the node away at once. Each change of the properties is printed as
// "props: brightness=B contrast=C"; the node's going as "node removed".
#include <pipewire/pipewire.h>
#include <spa/param/props.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <spa/pod/iter.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Options {
  std::string name = "lentora-test-node", description = "Lentora Test Node", format = "yuy2";
  std::uint32_t width = 320, height = 240, fps = 15, padding = 0;
  bool controls = false, floatControls = false, damaged = false, bars = false;
  long stallAfter = -1, vanishAfter = -1;
};

struct Control {
  std::uint32_t spaId;
  const char* name;
  double minimum, maximum, defaultValue;
};
constexpr Control kIntegerControls[] = {{SPA_PROP_brightness, "Brightness", -64, 64, 0},
                                        {SPA_PROP_contrast, "Contrast", 0, 100, 32}};
constexpr Control kFloatControls[] = {{SPA_PROP_brightness, "Brightness", -1, 1, 0},
                                      {SPA_PROP_contrast, "Contrast", 0, 32, 1}};

struct Node {
  Options options;
  pw_main_loop* loop = nullptr;
  pw_stream* stream = nullptr;
  spa_hook listener{};
  spa_source* timer = nullptr;
  double brightness = 0, contrast = 0;
  long sentThisStream = 0;
  std::uint32_t frameNumber = 0;
  bool streaming = false;
  tjhandle encoder = nullptr;
  std::vector<std::uint8_t> yuyv;
};

bool Mjpeg(const Node& node) { return node.options.format == "mjpeg"; }

std::size_t RawBytes(const Node& node) { return std::size_t(node.options.width) * node.options.height * 2; }

std::uint32_t Stride(const Node& node) { return Mjpeg(node) ? 0 : node.options.width * 2 + node.options.padding; }

const spa_pod* EnumFormat(spa_pod_builder& builder, const Node& node) {
  const spa_rectangle size{node.options.width, node.options.height};
  const spa_fraction rate{node.options.fps, 1};
  if (Mjpeg(node))
    return static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_mjpg), SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate)));
  return static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
      SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
      SPA_POD_Id(SPA_VIDEO_FORMAT_YUY2), SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate,
      SPA_POD_Fraction(&rate)));
}

const Control (&ControlsOf(const Node& node))[2] {
  return node.options.floatControls ? kFloatControls : kIntegerControls;
}

const spa_pod* PropInfo(spa_pod_builder& builder, const Node& node, const Control& control) {
  if (node.options.floatControls)
    return static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_PropInfo, SPA_PARAM_PropInfo, SPA_PROP_INFO_id, SPA_POD_Id(control.spaId),
        SPA_PROP_INFO_description, SPA_POD_String(control.name), SPA_PROP_INFO_type,
        SPA_POD_CHOICE_RANGE_Float(float(control.defaultValue), float(control.minimum), float(control.maximum))));
  return static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_PropInfo, SPA_PARAM_PropInfo, SPA_PROP_INFO_id, SPA_POD_Id(control.spaId),
      SPA_PROP_INFO_description, SPA_POD_String(control.name), SPA_PROP_INFO_type,
      SPA_POD_CHOICE_STEP_Int(int(control.defaultValue), int(control.minimum), int(control.maximum), 1)));
}

const spa_pod* Props(spa_pod_builder& builder, const Node& node) {
  if (node.options.floatControls)
    return static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_Props, SPA_PARAM_Props, SPA_PROP_brightness, SPA_POD_Float(float(node.brightness)),
        SPA_PROP_contrast, SPA_POD_Float(float(node.contrast))));
  return static_cast<const spa_pod*>(spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_Props, SPA_PARAM_Props,
                                                                SPA_PROP_brightness, SPA_POD_Int(int(node.brightness)),
                                                                SPA_PROP_contrast, SPA_POD_Int(int(node.contrast))));
}

// What the controls do to a luma: a gain around the middle grey, then an offset.
int Adjusted(const Node& node, int luma) {
  const double gain = node.options.floatControls ? node.contrast : node.contrast / 32;
  const double offset = node.options.floatControls ? node.brightness * 128 : node.brightness;
  return int(std::lround((luma - 128) * gain + 128 + offset));
}

// Colour bars (luma, Cb, Cr) from left to right: white, yellow, cyan, green, magenta, red, blue, black.
constexpr std::uint8_t kBars[8][3] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44}, {112, 72, 58},
                                      {84, 184, 198},  {65, 100, 212}, {35, 212, 114}, {16, 128, 128}};

// The picture before its number: a ramp from left to right, a light bar moving rightwards, the
// controls applied to the luma as a camera's processor would. With --bars the upper two thirds
// are colour bars instead of the ramp, as a camera's test pattern shows them.
void DrawPicture(Node& node) {
  const std::uint32_t width = node.options.width, height = node.options.height;
  node.yuyv.resize(RawBytes(node));
  std::uint8_t adjusted[256];
  for (int luma = 0; luma < 256; ++luma) adjusted[luma] = std::uint8_t(std::clamp(Adjusted(node, luma), 16, 235));
  const std::uint32_t bar = (node.frameNumber * 8) % width;
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint8_t* row = node.yuyv.data() + std::size_t(y) * width * 2;
    const bool bars = node.options.bars && y < height * 2 / 3;
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint8_t* colour = kBars[x * 8 / width];
      int luma = bars ? colour[0] : 40 + int(x * 120 / width);
      if (x >= bar && x < bar + 16) luma = 200;
      row[x * 2] = adjusted[luma];
      row[x * 2 + 1] = bars ? colour[1 + x % 2] : 128;
    }
  }
  for (int bit = 0; bit < 16; ++bit) node.yuyv[std::size_t(bit) * 2] = (node.frameNumber >> (15 - bit)) & 1 ? 235 : 16;
}

// The picture as JPEG with its number in a comment segment; its size in bytes.
std::uint32_t EncodeJpeg(Node& node, std::uint8_t* into, std::uint32_t room) {
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  if (tjCompressFromYUV(node.encoder, node.yuyv.data(), int(node.options.width), 1, int(node.options.height),
                        TJSAMP_422, &jpeg, &size, 90, 0) != 0) {
    std::fprintf(stderr, "tjCompressFromYUV: %s\n", tjGetErrorStr2(node.encoder));
    return 0;
  }
  char comment[32];
  const int text = std::snprintf(comment, sizeof comment, "frame %u", node.frameNumber);
  const std::uint32_t segment = 4 + std::uint32_t(text);
  std::uint32_t used = 0;
  if (size + segment <= room) {
    std::memcpy(into, jpeg, 2);  // the start-of-image marker
    const std::uint8_t header[] = {0xFF, 0xFE, std::uint8_t((segment - 2) >> 8), std::uint8_t(segment - 2)};
    std::memcpy(into + 2, header, sizeof header);
    std::memcpy(into + 6, comment, std::size_t(text));
    std::memcpy(into + 2 + segment, jpeg + 2, size - 2);
    used = std::uint32_t(size) + segment;
  }
  tjFree(jpeg);
  return used;
}

// tjCompressFromYUV takes planes; the picture is drawn as YUYV, so it is split first.
void SplitPlanes(Node& node) {
  const std::size_t pixels = std::size_t(node.options.width) * node.options.height;
  std::vector<std::uint8_t> planes(pixels * 2);
  std::uint8_t *luma = planes.data(), *cb = luma + pixels, *cr = cb + pixels / 2;
  for (std::size_t i = 0; i < pixels; ++i) luma[i] = node.yuyv[i * 2];
  for (std::size_t i = 0; i < pixels / 2; ++i) cb[i] = node.yuyv[i * 4 + 1], cr[i] = node.yuyv[i * 4 + 3];
  node.yuyv = std::move(planes);
}

void RemoveNode(Node& node) {
  if (!node.stream) return;
  pw_stream_destroy(node.stream);
  node.stream = nullptr;
  std::printf("node removed\n");
  std::fflush(stdout);
}

void OnProcess(void* data) {
  auto& node = *static_cast<Node*>(data);
  pw_buffer* buffer = pw_stream_dequeue_buffer(node.stream);
  if (!buffer) return;
  spa_data& plane = buffer->buffer->datas[0];
  if (!plane.data) return void(pw_stream_queue_buffer(node.stream, buffer));
  DrawPicture(node);
  std::uint32_t size = 0, flags = 0;
  if (Mjpeg(node)) {
    SplitPlanes(node);
    size = EncodeJpeg(node, static_cast<std::uint8_t*>(plane.data), plane.maxsize);
    if (node.options.damaged && node.frameNumber % 3 == 1) size /= 2;
    if (node.options.damaged && node.frameNumber % 3 == 2) flags = SPA_CHUNK_FLAG_CORRUPTED;
  } else {
    const std::uint32_t row = node.options.width * 2, stride = Stride(node);
    size = stride * node.options.height;
    if (size > plane.maxsize) return void(pw_stream_queue_buffer(node.stream, buffer));
    auto* into = static_cast<std::uint8_t*>(plane.data);
    std::memset(into, 0, size);
    for (std::uint32_t y = 0; y < node.options.height; ++y)
      std::memcpy(into + std::size_t(y) * stride, node.yuyv.data() + std::size_t(y) * row, row);
  }
  plane.chunk->offset = 0;
  plane.chunk->size = size;
  plane.chunk->stride = std::int32_t(Stride(node));
  plane.chunk->flags = flags;
  pw_stream_queue_buffer(node.stream, buffer);
  ++node.frameNumber;
  ++node.sentThisStream;
}

void OnTimer(void* data, std::uint64_t) {
  auto& node = *static_cast<Node*>(data);
  if (!node.stream || !node.streaming) return;
  if (node.options.vanishAfter >= 0 && node.sentThisStream >= node.options.vanishAfter) return RemoveNode(node);
  if (node.options.stallAfter >= 0 && node.sentThisStream >= node.options.stallAfter) return;
  pw_stream_trigger_process(node.stream);
}

void OnStateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error) {
  auto& node = *static_cast<Node*>(data);
  if (error) std::fprintf(stderr, "stream error: %s\n", error);
  node.streaming = state == PW_STREAM_STATE_STREAMING;
  if (node.streaming) node.sentThisStream = 0;
  timespec interval{0, long(1000000000 / node.options.fps)};
  timespec off{0, 0};
  pw_loop_update_timer(pw_main_loop_get_loop(node.loop), node.timer, node.streaming ? &interval : &off,
                       node.streaming ? &interval : &off, false);
}

void OnFormat(Node& node) {
  std::uint8_t room[512];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(room, sizeof room);
  // An MJPEG frame of this picture is far smaller than the raw one.
  const int size = int(std::max<std::size_t>(RawBytes(node), std::size_t(Stride(node)) * node.options.height)) + 4096;
  const spa_pod* params[] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
      SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size,
      SPA_POD_Int(size), SPA_PARAM_BUFFERS_stride, SPA_POD_Int(int(Stride(node)))))};
  pw_stream_update_params(node.stream, params, 1);
}

void OnProps(Node& node, const spa_pod* param) {
  const auto* object = reinterpret_cast<const spa_pod_object*>(param);
  const spa_pod_prop* prop;
  SPA_POD_OBJECT_FOREACH(object, prop) {
    std::int32_t integer = 0;
    float floating = 0;
    double value = 0;
    if (spa_pod_get_int(&prop->value, &integer) == 0) value = integer;
    else if (spa_pod_get_float(&prop->value, &floating) == 0) value = floating;
    else continue;
    for (const Control& control : ControlsOf(node)) {
      if (control.spaId != prop->key) continue;
      double& held = control.spaId == SPA_PROP_brightness ? node.brightness : node.contrast;
      held = std::clamp(value, control.minimum, control.maximum);
    }
  }
  if (node.options.floatControls) std::printf("props: brightness=%.2f contrast=%.2f\n", node.brightness, node.contrast);
  else std::printf("props: brightness=%d contrast=%d\n", int(node.brightness), int(node.contrast));
  std::fflush(stdout);
  std::uint8_t room[256];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(room, sizeof room);
  const spa_pod* params[] = {Props(builder, node)};
  pw_stream_update_params(node.stream, params, 1);
}

void OnParamChanged(void* data, std::uint32_t id, const spa_pod* param) {
  auto& node = *static_cast<Node*>(data);
  if (!param) return;
  if (id == SPA_PARAM_Format) OnFormat(node);
  if (id == SPA_PARAM_Props && node.options.controls && spa_pod_is_object(param)) OnProps(node, param);
}

bool ReadOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (option == "--controls") options.controls = true;
    else if (option == "--float-controls") options.controls = options.floatControls = true;
    else if (option == "--damaged") options.damaged = true;
    else if (option == "--bars") options.bars = true;
    else if (!value) return false;
    else if (option == "--name") options.name = value, ++i;
    else if (option == "--description") options.description = value, ++i;
    else if (option == "--format") options.format = value, ++i;
    else if (option == "--fps") options.fps = std::uint32_t(std::stoul(value)), ++i;
    else if (option == "--stall-after") options.stallAfter = std::stol(value), ++i;
    else if (option == "--vanish-after") options.vanishAfter = std::stol(value), ++i;
    else if (option == "--padding") options.padding = std::uint32_t(std::stoul(value)), ++i;
    else if (option == "--size") {
      if (std::sscanf(value, "%ux%u", &options.width, &options.height) != 2) return false;
      ++i;
    } else return false;
  }
  return (options.format == "yuy2" || options.format == "mjpeg") && options.fps > 0 && options.width % 2 == 0;
}

}  // namespace

int main(int argc, char** argv) {
  Node node;
  if (!ReadOptions(argc, argv, node.options)) {
    std::fprintf(stderr, "usage: see the comment at the top of pipewire_test_node.cpp\n");
    return 2;
  }
  pw_init(&argc, &argv);
  node.loop = pw_main_loop_new(nullptr);
  pw_loop* loop = pw_main_loop_get_loop(node.loop);
  node.encoder = tjInitCompress();
  node.contrast = ControlsOf(node)[1].defaultValue;
  node.timer = pw_loop_add_timer(loop, OnTimer, &node);
  pw_loop_add_signal(
      loop, SIGUSR1, [](void* data, int) { RemoveNode(*static_cast<Node*>(data)); }, &node);
  for (int stop : {SIGINT, SIGTERM})
    pw_loop_add_signal(
        loop, stop, [](void* data, int) { pw_main_loop_quit(static_cast<Node*>(data)->loop); }, &node);

  static const pw_stream_events kEvents = [] {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = OnStateChanged;
    events.param_changed = OnParamChanged;
    events.process = OnProcess;
    return events;
  }();
  pw_properties* properties = pw_properties_new(
      PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_ROLE, "Camera", PW_KEY_NODE_NAME,
      node.options.name.c_str(), PW_KEY_NODE_DESCRIPTION, node.options.description.c_str(), nullptr);
  node.stream = pw_stream_new_simple(loop, node.options.name.c_str(), properties, &kEvents, &node);

  std::uint8_t room[2048];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(room, sizeof room);
  std::vector<const spa_pod*> params{EnumFormat(builder, node)};
  if (node.options.controls) {
    for (const Control& control : ControlsOf(node)) params.push_back(PropInfo(builder, node, control));
    params.push_back(Props(builder, node));
  }
  const auto flags = pw_stream_flags(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS);
  if (pw_stream_connect(node.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params.data(), params.size()) < 0) {
    std::fprintf(stderr, "pw_stream_connect failed\n");
    return 1;
  }
  pw_main_loop_run(node.loop);

  if (node.stream) pw_stream_destroy(node.stream);
  tjDestroy(node.encoder);
  pw_main_loop_destroy(node.loop);
  pw_deinit();
  return 0;
}
