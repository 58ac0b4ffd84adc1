#include "source/camera.h"

#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <numeric>
#include <optional>
#include <span>

#include "source/frame_pool.h"
#include "source/frame_size.h"
#include "source/pixel_formats.h"

namespace dshow {
namespace {

constexpr std::int64_t kUnitsPerSecond = 10000000;  // REFERENCE_TIME ticks
// Buffers needed before frames are lent rather than copied: two for the receivers to hold, two
// for the driver to fill.
constexpr std::uint32_t kBuffersToLend = 4;

struct ErrnoCode {
  int error;
  HRESULT code;
};
constexpr ErrnoCode kErrnoCodes[] = {
    {EBUSY, E_CAMERA_IN_USE},      // another program streams from the camera
    {ENOSPC, E_CAMERA_BANDWIDTH},  // the USB bus cannot carry the stream
    {ENODEV, E_CAMERA_UNPLUGGED},  // unplugged while open
    {ENOENT, E_CAMERA_UNPLUGGED},  // unplugged before it was opened
    {ENXIO, E_CAMERA_UNPLUGGED},  {EACCES, E_ACCESSDENIED}, {EPERM, E_ACCESSDENIED},
    {ENOMEM, E_OUTOFMEMORY},      {ERANGE, E_INVALIDARG},  // a control value outside its range
    {EINVAL, E_INVALIDARG},       {EIO, E_CAMERA_IO},
};

REFERENCE_TIME ToReferenceTime(const v4l2_fract& interval) {
  if (interval.numerator == 0 || interval.denominator == 0) return 0;
  return (std::int64_t(interval.numerator) * kUnitsPerSecond + interval.denominator / 2) / interval.denominator;
}

v4l2_fract ToFraction(REFERENCE_TIME interval) {
  const std::int64_t clamped = std::clamp<std::int64_t>(interval, 1, 0xFFFFFFFFll);
  const std::int64_t divisor = std::gcd(clamped, kUnitsPerSecond);
  return {std::uint32_t(clamped / divisor), std::uint32_t(kUnitsPerSecond / divisor)};
}

v4l2_streamparm CaptureParameters() {
  v4l2_streamparm parameters{};
  parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  return parameters;
}

v4l2_buffer CaptureBuffer(std::uint32_t index = 0) {
  v4l2_buffer buffer{};
  buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  buffer.memory = V4L2_MEMORY_MMAP;
  buffer.index = index;
  return buffer;
}

v4l2_requestbuffers BufferRequest(std::uint32_t count) {
  v4l2_requestbuffers request{};
  request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  request.memory = V4L2_MEMORY_MMAP;
  request.count = count;
  return request;
}

// Of the sizes the camera offers in `fourcc`, the one nearest to `wanted` (the first of equals);
// nullopt when the camera does not list its sizes.
std::optional<FrameSize> NearestOfferedSize(const V4l2Node& node, int fd, std::uint32_t fourcc, FrameSize wanted) {
  std::optional<FrameSize> nearest;
  v4l2_frmsizeenum first{};
  first.pixel_format = fourcc;
  node.Enumerate(fd, VIDIOC_ENUM_FRAMESIZES, first, [&](const v4l2_frmsizeenum& size) {
    const bool discrete = size.type == V4L2_FRMSIZE_TYPE_DISCRETE;
    const FrameSize offered =
        discrete ? FrameSize{size.discrete.width, size.discrete.height} : NearestInRange(size.stepwise, wanted);
    if (!nearest || Distance(offered, wanted) < Distance(*nearest, wanted)) nearest = offered;
    return discrete;  // a range is the only entry
  });
  return nearest;
}

}  // namespace

HRESULT CameraErrorFromErrno(int error) {
  for (const auto& entry : kErrnoCodes)
    if (entry.error == error) return entry.code;
  return E_CAMERA_UNEXPECTED;
}

namespace {
CameraFailure FailureOf(const char* call, int error) { return {CameraErrorFromErrno(error), call, error}; }
}  // namespace

// ---- resources ------------------------------------------------------------------------------------------
class Camera::DeviceFile {
 public:
  DeviceFile(VideoDevice& device, int fd) : device_(device), fd_(fd) {}
  ~DeviceFile() { device_.Close(fd_); }
  int fd() const { return fd_; }

 private:
  VideoDevice& device_;
  const int fd_;
};

// A frame lent to the receivers keeps its mapping, which may outlive the camera.
class Camera::Mapping {
 public:
  Mapping(std::shared_ptr<VideoDevice> device, void* address, std::size_t length)
      : device_(std::move(device)), address_(address), length_(length) {}
  ~Mapping() { device_->Munmap(address_, length_); }
  const std::uint8_t* bytes() const { return static_cast<const std::uint8_t*>(address_); }
  std::size_t length() const { return length_; }

 private:
  const std::shared_ptr<VideoDevice> device_;
  void* const address_;
  const std::size_t length_;
};

// One set of the driver's buffers, from their mapping to their return: which of them the
// receivers hold as frames, and the way back to the driver. While the stream runs, a buffer
// whose frame is let go goes straight back to the driver, from whichever thread let it go; one
// let go while the stream is stopped waits for the next start, whose STREAMOFF has taken every
// queued buffer back. A buffer the driver refuses to take back leaves the set for good; the
// stream goes on with the rest. Frames may outlive the stream, the set and the camera: each
// keeps its own mapping, and once the set is closed nothing touches the device file any more.
class Camera::StreamBuffers : public std::enable_shared_from_this<Camera::StreamBuffers> {
 public:
  // Lent buffers are handed on as frames; otherwise each frame is a copy and its buffer goes
  // back at once.
  StreamBuffers(std::shared_ptr<VideoDevice> device, V4l2Node node, int fd, bool lend)
      : device_(std::move(device)), node_(std::move(node)), fd_(fd), lend_(lend) {}

  CameraFailure Map(std::uint32_t count) {
    for (std::uint32_t index = 0; index < count; ++index) {
      v4l2_buffer buffer = CaptureBuffer(index);
      if (Ioctl(VIDIOC_QUERYBUF, &buffer) != 0) return FailureOf("VIDIOC_QUERYBUF", errno);
      void* address = node_.Mmap(fd_, buffer.length, buffer.m.offset);
      if (address == MAP_FAILED) return FailureOf("mmap", errno);
      mappings_.push_back(std::make_shared<const Mapping>(device_, address, buffer.length));
      states_.push_back(State::Idle);
    }
    return mappings_.empty() ? CameraFailure{E_CAMERA_IO, "VIDIOC_REQBUFS", 0} : CameraFailure{};
  }

  // Queues every buffer the receivers do not hold; from now on given-back buffers are queued.
  // Fails only when the driver has refused every buffer of the set.
  CameraFailure Open() {
    std::lock_guard lock(mutex_);
    for (std::uint32_t index = 0; index < states_.size(); ++index)
      if (states_[index] == State::Idle) Queue(index);
    if (CameraFailure none = ExhaustedLocked(); FAILED(none.code)) return none;
    queueing_ = true;
    return {};
  }
  void Close() {
    std::lock_guard lock(mutex_);
    queueing_ = false;
  }
  // Why the last buffer left the set once none is left; S_OK while the stream has any.
  CameraFailure Exhausted() {
    std::lock_guard lock(mutex_);
    return ExhaustedLocked();
  }
  // Lets go of the mappings; frames still held keep theirs.
  void Unmap() {
    Close();
    mappings_.clear();
  }

  // Hands a filled buffer on as a frame and says whether it did; a buffer that holds no whole
  // picture (flagged as damaged, shorter than a picture, empty), or whose frame is a copy, goes
  // straight back.
  bool Deliver(const v4l2_buffer& buffer, const FrameLayout& layout, const FrameSink& sink) {
    if (buffer.index >= mappings_.size()) return false;
    const std::optional<std::span<const std::uint8_t>> picture = PictureIn(buffer, layout);
    if (!picture) {
      GiveBack(buffer.index);
      return false;
    }
    if (lend_) {
      sink(Lend(buffer, layout, *picture));
      return true;
    }
    std::shared_ptr<MediaFrame> copy = pool_.Take();
    copy->layout = layout;
    copy->sequence = buffer.sequence;
    copy->CopyBytes(*picture);
    sink(std::move(copy));
    GiveBack(buffer.index);
    return true;
  }

 private:
  std::optional<std::span<const std::uint8_t>> PictureIn(const v4l2_buffer& buffer, const FrameLayout& layout) const {
    if (buffer.flags & V4L2_BUF_FLAG_ERROR) return std::nullopt;
    const Mapping& mapping = *mappings_[buffer.index];
    const std::size_t used = std::min<std::size_t>(buffer.bytesused, mapping.length());
    if (used == 0 || used < CompletePictureBytes(layout)) return std::nullopt;
    return std::span<const std::uint8_t>(mapping.bytes(), used);
  }

  FramePtr Lend(const v4l2_buffer& buffer, const FrameLayout& layout, std::span<const std::uint8_t> picture) {
    {
      std::lock_guard lock(mutex_);
      states_[buffer.index] = State::Lent;
    }
    auto lent = std::make_unique<MediaFrame>();
    lent->layout = layout;
    lent->sequence = buffer.sequence;
    lent->bytes = picture;
    return FramePtr(lent.release(), [self = shared_from_this(), kept = mappings_[buffer.index],
                                     index = buffer.index](const MediaFrame* done) {
      delete done;
      self->GiveBack(index);  // the streaming thread sees to a set left without buffers
    });
  }

  void GiveBack(std::uint32_t index) {
    std::lock_guard lock(mutex_);
    if (states_[index] == State::Retired) return;
    states_[index] = State::Idle;
    if (queueing_) Queue(index);
  }

  // Hands the buffer to the driver; one the driver refuses leaves the set.
  void Queue(std::uint32_t index) {
    v4l2_buffer buffer = CaptureBuffer(index);
    if (Ioctl(VIDIOC_QBUF, &buffer) == 0) return;
    lost_ = FailureOf("VIDIOC_QBUF", errno);
    states_[index] = State::Retired;
  }

  CameraFailure ExhaustedLocked() const {
    const bool anyLeft = std::any_of(states_.begin(), states_.end(), [](State s) { return s != State::Retired; });
    return anyLeft ? CameraFailure{} : lost_;
  }

  int Ioctl(unsigned long request, void* argument) { return node_.Ioctl(fd_, request, argument); }

  const std::shared_ptr<VideoDevice> device_;
  const V4l2Node node_;  // over *device_
  const int fd_;
  const bool lend_;
  std::vector<std::shared_ptr<const Mapping>> mappings_;
  FramePool pool_;
  std::mutex mutex_;                         // guards states_, queueing_ and lost_
  enum class State { Idle, Lent, Retired };  // Idle: with the driver, or waiting for the next start
  std::vector<State> states_;
  bool queueing_ = false;
  CameraFailure lost_;  // why the last buffer to leave the set left
};

// ---- opening -------------------------------------------------------------------------------------------
Camera::Camera(std::shared_ptr<VideoDevice> device, std::string path, Options options)
    : device_(std::move(device)), node_(*device_, std::move(path)), options_(options) {}

Camera::~Camera() {
  StopStream();
  ReleaseStream();
}

int Camera::Ioctl(unsigned long request, void* argument) {
  if (!file_) return errno = EBADF, -1;
  return node_.Ioctl(file_->fd(), request, argument);
}

HRESULT Camera::IoctlResult(unsigned long request, void* argument) {
  return Ioctl(request, argument) == 0 ? S_OK : CameraErrorFromErrno(errno);
}

HRESULT Camera::Open() {
  if (file_) return S_OK;
  const int fd = node_.Open();
  if (fd < 0) return CameraErrorFromErrno(errno);
  file_ = std::make_unique<DeviceFile>(*device_, fd);

  v4l2_capability caps{};
  if (HRESULT hr = IoctlResult(VIDIOC_QUERYCAP, &caps); FAILED(hr)) return hr;
  if (!CapturesVideo(caps)) return VFW_E_NO_CAPTURE_HARDWARE;
  if (HRESULT hr = NegotiateFormat(); FAILED(hr)) return hr;
  FindControls();
  REFERENCE_TIME interval = 0;
  GetFrameInterval(&interval);
  return S_OK;
}

// The camera's current format when the renderers take it; otherwise the first one they take, at
// the size it offers nearest the current one. Nothing is set on the device here: claiming the
// format waits for the stream, so a camera another program is using can still be listed and
// examined.
HRESULT Camera::NegotiateFormat() {
  v4l2_format format{};
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (HRESULT hr = IoctlResult(VIDIOC_G_FMT, &format); FAILED(hr)) return hr;
  const v4l2_pix_format& current = format.fmt.pix;
  std::optional<PixelFormatInfo> chosen = FindShowableFormat(current.pixelformat);
  const bool keepCurrent = chosen.has_value();
  if (!keepCurrent) chosen = FirstShowableFormat(node_, file_->fd());
  if (!chosen) return E_CAMERA_FORMAT;
  FrameSize size{current.width, current.height};
  if (!keepCurrent) size = NearestOfferedSize(node_, file_->fd(), chosen->fourcc, size).value_or(size);

  std::lock_guard lock(layoutMutex_);
  layout_.format = chosen->format;
  layout_.width = int(size.width);
  layout_.height = int(size.height);
  layout_.stride =
      keepCurrent && current.bytesperline ? int(current.bytesperline) : NaturalStride(chosen->format, layout_.width);
  frameBytes_ = CompletePictureBytes(layout_);
  if (chosen->compressed)
    frameBytes_ =
        keepCurrent && current.sizeimage ? current.sizeimage : std::size_t(layout_.width) * layout_.height * 2;
  return S_OK;
}

FrameLayout Camera::Layout() const {
  std::lock_guard lock(layoutMutex_);
  return layout_;
}

std::size_t Camera::FrameBytes() const {
  std::lock_guard lock(layoutMutex_);
  return frameBytes_;
}

// ---- frame interval ----------------------------------------------------------------------------------------
HRESULT Camera::GetFrameInterval(REFERENCE_TIME* interval) {
  v4l2_streamparm parameters = CaptureParameters();
  if (Ioctl(VIDIOC_G_PARM, &parameters) != 0) {
    // A driver without G_PARM simply does not say.
    if (errno != ENOTTY && errno != EINVAL) return CameraErrorFromErrno(errno);
    *interval = 0;
    return S_OK;
  }
  *interval = ToReferenceTime(parameters.parm.capture.timeperframe);
  intervalNs_ = *interval * 100;
  return S_OK;
}

HRESULT Camera::SetFrameInterval(REFERENCE_TIME interval) {
  if (interval <= 0) return S_OK;
  askedInterval_ = interval;
  return ApplyFrameInterval();
}

// Asks for the interval last asked for, if any, and reads back what the camera took.
HRESULT Camera::ApplyFrameInterval() {
  const REFERENCE_TIME interval = askedInterval_;
  v4l2_streamparm parameters = CaptureParameters();
  if (interval > 0 && Ioctl(VIDIOC_G_PARM, &parameters) != 0 && errno != ENOTTY && errno != EINVAL)
    return CameraErrorFromErrno(errno);
  if (interval > 0 && (parameters.parm.capture.capability & V4L2_CAP_TIMEPERFRAME)) {
    parameters = CaptureParameters();
    parameters.parm.capture.timeperframe = ToFraction(interval);
    // A camera that refuses the rate keeps its own, as on the real platform; only a camera
    // that is gone or taken is a failure.
    if (Ioctl(VIDIOC_S_PARM, &parameters) != 0 && errno != ENOTTY && errno != EINVAL)
      return CameraErrorFromErrno(errno);
  }
  // Some drivers report success and change nothing: what counts is what the camera reads back.
  REFERENCE_TIME actual = 0;
  return GetFrameInterval(&actual);
}

// ---- picture controls -----------------------------------------------------------------------------------
// Walks every control with V4L2_CTRL_FLAG_NEXT_CTRL, stopping as soon as a driver hands back an
// id that does not advance (which would otherwise loop for ever).
void Camera::FindControls() {
  v4l2_queryctrl first{};
  first.id = V4L2_CTRL_FLAG_NEXT_CTRL;
  std::uint32_t previous = 0;
  const auto keep = [&](const v4l2_queryctrl& query) {
    if (query.id <= previous) return false;
    previous = query.id;
    if (query.type == V4L2_CTRL_TYPE_INTEGER && !(query.flags & V4L2_CTRL_FLAG_DISABLED)) controls_[query.id] = query;
    return true;
  };
  const auto next = [](v4l2_queryctrl& query) {
    const std::uint32_t following = query.id | V4L2_CTRL_FLAG_NEXT_CTRL;
    query = {};
    query.id = following;
    return true;
  };
  node_.Enumerate(file_->fd(), VIDIOC_QUERYCTRL, first, keep, next);
}

bool Camera::HasPictureControls() const { return !controls_.empty(); }

HRESULT Camera::GetControlRange(std::uint32_t id, ControlRange* range) {
  if (!controls_.count(id)) return E_PROP_ID_UNSUPPORTED;
  v4l2_queryctrl query{};
  query.id = id;
  if (HRESULT hr = IoctlResult(VIDIOC_QUERYCTRL, &query); FAILED(hr)) return hr;
  range->minimum = query.minimum;
  range->maximum = std::max(query.minimum, query.maximum);
  // Drivers do report a step of 0 and defaults outside the range; hand on values a slider can use.
  range->step = std::max(1, query.step);
  range->defaultValue = std::clamp(query.default_value, range->minimum, range->maximum);
  return S_OK;
}

HRESULT Camera::GetControl(std::uint32_t id, LONG* value) {
  if (!controls_.count(id)) return E_PROP_ID_UNSUPPORTED;
  v4l2_control control{id, 0};
  if (HRESULT hr = IoctlResult(VIDIOC_G_CTRL, &control); FAILED(hr)) return hr;
  *value = control.value;
  return S_OK;
}

HRESULT Camera::SetControl(std::uint32_t id, LONG value) {
  if (!controls_.count(id)) return E_PROP_ID_UNSUPPORTED;
  v4l2_control control{id, value};
  return IoctlResult(VIDIOC_S_CTRL, &control);
}

// ---- streaming ----------------------------------------------------------------------------------------------
HRESULT Camera::PrepareStream() {
  if (buffers_) return S_OK;
  const FrameLayout wanted = Layout();
  v4l2_format format{};
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  format.fmt.pix.width = std::uint32_t(wanted.width);
  format.fmt.pix.height = std::uint32_t(wanted.height);
  format.fmt.pix.pixelformat = DescribePixelFormat(wanted.format).fourcc;
  format.fmt.pix.field = V4L2_FIELD_NONE;
  if (HRESULT hr = IoctlResult(VIDIOC_S_FMT, &format); FAILED(hr)) return hr;
  // The pins have described this format downstream; a driver that adjusts it cannot be shown.
  if (format.fmt.pix.pixelformat != DescribePixelFormat(wanted.format).fourcc ||
      int(format.fmt.pix.width) != wanted.width || int(format.fmt.pix.height) != wanted.height)
    return E_CAMERA_FORMAT;
  {
    std::lock_guard lock(layoutMutex_);
    if (format.fmt.pix.bytesperline) layout_.stride = int(format.fmt.pix.bytesperline);
    if (layout_.format == PixelFormat::MJPEG && format.fmt.pix.sizeimage) frameBytes_ = format.fmt.pix.sizeimage;
  }
  // UVC drivers go back to the format's default rate whenever the format is set.
  if (HRESULT hr = ApplyFrameInterval(); FAILED(hr)) return hr;

  v4l2_requestbuffers request = BufferRequest(options_.bufferCount);
  if (HRESULT hr = IoctlResult(VIDIOC_REQBUFS, &request); FAILED(hr)) return hr;
  buffersRequested_ = true;
  // Receivers keep the newest frame and the one last drawn; lending them the buffers leaves the
  // driver enough to fill only with spare buffers, and only if the memory of a buffer a receiver
  // still holds survives the end of the stream.
  const bool lend = (request.capabilities & V4L2_BUF_CAP_SUPPORTS_ORPHANED_BUFS) && request.count >= kBuffersToLend;
  auto buffers = std::make_shared<StreamBuffers>(device_, node_, file_->fd(), lend);
  if (CameraFailure failure = buffers->Map(request.count); FAILED(failure.code)) {
    ReleaseStream();
    return failure.code;
  }
  buffers_ = std::move(buffers);
  return S_OK;
}

HRESULT Camera::StartStream(FrameSink sink, EndSink ended) {
  if (streaming_) return S_OK;
  if (!buffers_) return VFW_E_WRONG_STATE;
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  // On failure STREAMOFF takes back the buffers queued so far, so a later start can queue them again.
  const auto fail = [&](HRESULT hr) {
    buffers_->Close();
    Ioctl(VIDIOC_STREAMOFF, &type);
    return hr;
  };
  if (CameraFailure none = buffers_->Open(); FAILED(none.code)) return fail(none.code);
  if (HRESULT hr = IoctlResult(VIDIOC_STREAMON, &type); FAILED(hr)) return fail(hr);
  streaming_ = true;
  streamFailure_ = S_OK;
  stopRequested_ = false;
  streamThread_ = std::thread(&Camera::StreamLoop, this, std::move(sink), std::move(ended));
  return S_OK;
}

void Camera::StopStream() {
  if (buffers_) buffers_->Close();
  if (streamThread_.joinable()) {
    stopRequested_ = true;
    streamThread_.join();
  }
  if (!streaming_) return;
  streaming_ = false;
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  Ioctl(VIDIOC_STREAMOFF, &type);  // a camera that is gone needs no stopping
}

void Camera::ReleaseStream() {
  if (buffers_) buffers_->Unmap();
  buffers_.reset();
  if (!buffersRequested_) return;
  buffersRequested_ = false;
  v4l2_requestbuffers none = BufferRequest(0);  // gives the buffers back to the driver
  Ioctl(VIDIOC_REQBUFS, &none);
}

std::chrono::milliseconds Camera::StallTimeout() const {
  return std::max(options_.stallTimeout, std::chrono::milliseconds(intervalNs_.load() * 4 / 1000000));
}

// The streaming thread: waits for filled buffers and hands each good one on as a frame; a buffer
// not lent with its frame goes straight back to the driver. Ends when asked, or by itself
// when the camera goes away, fails or stops delivering; the reason stays in streamFailure_.
void Camera::StreamLoop(FrameSink sink, EndSink ended) {
  // Named so that top -H and the benchmarks tell the camera's work from the drawing.
  pthread_setname_np(pthread_self(), "camera");
  using Clock = std::chrono::steady_clock;
  // Only a delivered frame shows the camera alive: one that sends nothing but damaged, short or
  // empty buffers (a USB bus without the bandwidth for it) has stalled as surely as a silent one.
  auto lastFrame = Clock::now();
  const auto stallTimeout = StallTimeout();
  const auto fail = [&](const CameraFailure& why) {
    streamFailure_ = why.code;
    if (ended) ended(why);
  };
  while (!stopRequested_) {
    if (Clock::now() - lastFrame > stallTimeout) return fail({E_CAMERA_STALLED, "poll", 0});
    pollfd poller{file_->fd(), POLLIN, 0};
    const int ready = node_.Poll(poller, int(options_.pollSlice.count()));
    if (ready < 0) return fail(FailureOf("poll", errno));
    if (ready == 0) {
      if (CameraFailure none = buffers_->Exhausted(); FAILED(none.code)) return fail(none);
      continue;
    }
    // POLLERR and friends say only that something is wrong; DQBUF says what.
    v4l2_buffer buffer = CaptureBuffer();
    if (Ioctl(VIDIOC_DQBUF, &buffer) != 0) {
      if (errno == EAGAIN) continue;
      // EINVAL: the driver ended the stream under us, which no argument of ours explains.
      CameraFailure failure = FailureOf("VIDIOC_DQBUF", errno);
      if (failure.error == EINVAL) failure.code = E_CAMERA_UNEXPECTED;
      return fail(failure);
    }
    if (buffers_->Deliver(buffer, Layout(), sink)) lastFrame = Clock::now();
    if (CameraFailure none = buffers_->Exhausted(); FAILED(none.code)) return fail(none);
  }
}

}  // namespace dshow
