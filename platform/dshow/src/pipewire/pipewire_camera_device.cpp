/*
 * Presents one PipeWire camera node through calls shaped like those on a V4L2 device: open, ioctl,
 * mmap and poll. The first Open connects and collects the node's modes and controls; the caller
 * then settles a format, requests and queues buffers and starts the stream. Frames are copied into
 * the oldest queued buffer, whose index moves from queued_ to done_ until it is dequeued. Two
 * locks guard this, and where both are needed the connection's loop lock comes before mutex_. Once
 * gone_ is set, by a removed node, a lost connection or a stream error, Open, Ioctl and Mmap fail
 * with its code.
 */
#include "pipewire/pipewire_camera_device.h"

#include <pipewire/pipewire.h>
#include <spa/buffer/buffer.h>
#include <spa/param/buffers.h>
#include <spa/param/format.h>
#include <spa/param/props.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "pipewire/pipewire_connection.h"
#include "pipewire/pipewire_frame.h"
#include "source/frame_size.h"
#include "source/pixel_formats.h"
#include "source/v4l2_node.h"

namespace dshow {
namespace {

constexpr unsigned kMinBuffers = 2, kMaxBuffers = 8;
constexpr const char* kPathPrefix = "pipewire:";

// Reports failure as a system call does, in errno with a result of -1. Callers that must clean up
// first do so before calling it, so that the cleanup cannot overwrite errno.
int Fail(int error) {
  errno = error;
  return -1;
}

// An interval with a zero denominator counts as 0 seconds instead of dividing by zero, so it
// compares as shorter than any real interval.
double Seconds(const v4l2_fract& interval) {
  return interval.denominator ? double(interval.numerator) / interval.denominator : 0;
}

// The interval a mode offers nearest to `asked`; the mode's own when it offers none.
v4l2_fract NearestInterval(const PipeWireMode& mode, v4l2_fract asked) {
  if (mode.intervalRange) {
    // Clamping yields one of its three inputs unchanged, so the exact comparisons below tell which
    // fraction to return. With a range of 1/60 to 1/5, asking for 1/100 gives 1/60, asking for 1/2
    // gives 1/5, and 1/25 comes back as it was asked. An unset interval counts as 0 and so gets
    // the shortest one.
    const double seconds =
        std::clamp(Seconds(asked), Seconds(mode.intervalRange->min), Seconds(mode.intervalRange->max));
    return seconds == Seconds(asked)                     ? asked
           : seconds == Seconds(mode.intervalRange->min) ? mode.intervalRange->min
                                                         : mode.intervalRange->max;
  }
  if (mode.intervals.empty()) return mode.defaultInterval;
  // With 1/30 and 1/15 on offer, asking for 1/25 is 0.0067 s from the first and 0.0267 s from the
  // second, so 1/30 wins. On a tie the earlier entry is kept.
  return *std::min_element(mode.intervals.begin(), mode.intervals.end(), [&](const v4l2_fract& a, const v4l2_fract& b) {
    return std::abs(Seconds(a) - Seconds(asked)) < std::abs(Seconds(b) - Seconds(asked));
  });
}

// The one format the stream asks the node for: the chosen format, size and rate.
const spa_pod* StreamFormat(spa_pod_builder& builder, std::uint32_t fourcc, std::uint32_t width, std::uint32_t height,
                            v4l2_fract interval) {
  // The fourcc must be one that FindPixelFormat knows, since the result is dereferenced unchecked.
  const PixelFormatInfo info = *FindPixelFormat(fourcc);
  spa_pod_frame frame{};
  spa_pod_builder_push_object(&builder, &frame, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
  spa_pod_builder_add(&builder, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
                      SPA_POD_Id(info.spaSubtype), 0);
  // Raw video is one subtype for many layouts and needs its layout named as well; a compressed
  // subtype already says what the bytes are.
  if (info.spaSubtype == SPA_MEDIA_SUBTYPE_raw)
    spa_pod_builder_add(&builder, SPA_FORMAT_VIDEO_format, SPA_POD_Id(info.spaFormat), 0);
  const spa_rectangle size{width, height};
  spa_pod_builder_add(&builder, SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size), 0);
  if (interval.numerator && interval.denominator) {
    // V4L2 counts seconds per frame and PipeWire frames per second, so the fraction is turned
    // over: an interval of 1/30 becomes a rate of 30/1. It is offered as the preferred value
    // within a wide range, so that a node running at another rate can still agree on a format.
    const spa_fraction rate{interval.denominator, interval.numerator}, slowest{0, 1}, fastest{1000, 1};
    spa_pod_builder_add(&builder, SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&rate, &slowest, &fastest),
                        0);
  }
  // The pod lies in the builder's memory, so the caller's buffer has to outlive each use of the
  // returned pointer.
  return static_cast<const spa_pod*>(spa_pod_builder_pop(&builder, &frame));
}

}  // namespace

// A node with serial 57 gets the path "pipewire:57", and Open accepts only this exact text.
std::string PipeWirePath(const PipeWireNode& node) { return kPathPrefix + std::to_string(node.serial); }

// One buffer as the V4L2 caller sees it. Fill writes the frame's details here and DequeueBuffer
// hands them out later. The memory is shared with mappings_, so it can outlive this record.
struct PipeWireCameraDevice::Buffer {
  std::shared_ptr<BufferMemory> memory;
  std::uint32_t length = 0;
  // Not a position in a file but the key by which Mmap finds this buffer again.
  std::uint32_t offset = 0;
  std::uint32_t bytesUsed = 0;
  std::uint32_t flags = 0;
  std::uint32_t sequence = 0;
  timeval timestamp{};
};

// PipeWire's event tables and the hooks that tie them to this device.
struct PipeWireCameraDevice::Listeners {
  spa_hook node{};
  spa_hook stream{};
  static const pw_node_events kNodeEvents;
  static const pw_stream_events kStreamEvents;
};

// The lambdas capture nothing, so that they convert to the plain function pointers of the C table;
// the device comes back as `self`, the pointer given when the listener was added.
const pw_node_events PipeWireCameraDevice::Listeners::kNodeEvents = [] {
  pw_node_events events{};
  events.version = PW_VERSION_NODE_EVENTS;
  events.param = [](void* self, int, std::uint32_t id, std::uint32_t, std::uint32_t, const spa_pod* param) {
    static_cast<PipeWireCameraDevice*>(self)->OnParam(id, param);
  };
  return events;
}();

const pw_stream_events PipeWireCameraDevice::Listeners::kStreamEvents = [] {
  pw_stream_events events{};
  events.version = PW_VERSION_STREAM_EVENTS;
  events.state_changed = [](void* self, pw_stream_state, pw_stream_state state, const char* error) {
    if (state == PW_STREAM_STATE_ERROR) static_cast<PipeWireCameraDevice*>(self)->OnStreamError(error);
  };
  events.param_changed = [](void* self, std::uint32_t id, const spa_pod* param) {
    // A null param means the format was cleared, which leaves nothing to answer with buffer
    // parameters.
    if (id == SPA_PARAM_Format && param) static_cast<PipeWireCameraDevice*>(self)->OnFormat(param);
  };
  events.process = [](void* self) { static_cast<PipeWireCameraDevice*>(self)->OnFrame(); };
  return events;
}();

PipeWireCameraDevice::PipeWireCameraDevice(PipeWireNode node)
    : listed_(std::move(node)),
      path_(PipeWirePath(listed_)),
      listeners_(std::make_unique<Listeners>()),
      eventFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

PipeWireCameraDevice::~PipeWireCameraDevice() {
  // Callbacks write to the eventfd through Wake, so they are detached before the descriptor is
  // closed.
  Disconnect();
  if (eventFd_ >= 0) ::close(eventFd_);
}

// ---- connection -------------------------------------------------------------------------------------------
// Finds the node again (by its serial: its id may have gone to another node since it was listed),
// binds it and reads its formats and controls.
int PipeWireCameraDevice::Connect() {
  connection_ = PipeWireConnection::Connect();
  if (!connection_) return ENOENT;
  std::optional<std::uint32_t> id;
  connection_->VisitNodes([&](std::uint32_t candidate, const spa_dict* properties) {
    const std::optional<PipeWireNode> node = CameraNodeFrom(candidate, properties);
    if (node && node->serial == listed_.serial) id = candidate;
  });
  if (!id) return ENOENT;
  PipeWireConnection::Locked lock(*connection_);
  nodeId_ = *id;
  connection_->onGlobalRemoved = [this](std::uint32_t removed) {
    if (removed == nodeId_) MarkGone(ENODEV);
  };
  connection_->onLost = [this] { MarkGone(ENODEV); };
  auto* registry = pw_core_get_registry(connection_->Core(), PW_VERSION_REGISTRY, 0);
  node_ = static_cast<pw_node*>(pw_registry_bind(registry, *id, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, 0));
  // The registry was needed only for the bind; the node proxy lives on without it.
  pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
  if (!node_) return ENOENT;
  pw_node_add_listener(node_, &listeners_->node, &Listeners::kNodeEvents, this);
  for (std::uint32_t param : {SPA_PARAM_EnumFormat, SPA_PARAM_PropInfo, SPA_PARAM_Props})
    pw_node_enum_params(node_, 0, param, 0, UINT32_MAX, nullptr);
  // The parameters requested above arrive as OnParam events, and the sync waits for them so that
  // modes_ and controls_ are filled when Open returns. mutex_ must not be held here, because
  // OnParam takes it to store each answer.
  if (!connection_->SyncLocked()) return ETIMEDOUT;
  // The node's first offer is its current format, as a driver's current one is before S_FMT.
  std::lock_guard guard(mutex_);
  if (!modes_.empty()) {
    const PipeWireMode& first = modes_.front();
    fourcc_ = first.fourcc;
    width_ = first.defaultSize.width;
    height_ = first.defaultSize.height;
    interval_ = first.defaultInterval;
  }
  return 0;
}

// Undoes Connect however far it got, and does nothing without a connection. It takes both locks
// itself, so callers must hold neither.
void PipeWireCameraDevice::Disconnect() {
  if (!connection_) return;
  {
    PipeWireConnection::Locked lock(*connection_);
    // The stream goes first, since it was created on the connection's core and its callbacks point
    // at this device.
    StreamOff();
    if (node_) {
      spa_hook_remove(&listeners_->node);
      pw_proxy_destroy(reinterpret_cast<pw_proxy*>(node_));
      node_ = nullptr;
    }
    // These callbacks captured `this`, so they must not stay behind in a connection that might
    // outlive the device's use of it.
    connection_->onGlobalRemoved = nullptr;
    connection_->onLost = nullptr;
  }
  // The loop lock refers to the connection, so its scope has to end before the connection is
  // released.
  connection_.reset();
  std::lock_guard guard(mutex_);
  modes_.clear();
  controls_.clear();
  values_.clear();
}

void PipeWireCameraDevice::OnParam(std::uint32_t id, const spa_pod* param) {
  std::lock_guard guard(mutex_);
  if (id == SPA_PARAM_EnumFormat) {
    std::vector<PipeWireMode> modes = ReadEnumFormat(param);
    // Modes are appended in the order the node sends them, because Connect takes the first as the
    // current format.
    modes_.insert(modes_.end(), modes.begin(), modes.end());
  } else if (id == SPA_PARAM_PropInfo) {
    if (std::optional<PipeWireControl> control = ReadPropInfo(param)) {
      controls_.push_back(*control);
      // QueryControl finds the next control by taking the first larger id, which works only while
      // the list is sorted by id.
      std::sort(controls_.begin(), controls_.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    }
  } else if (id == SPA_PARAM_Props) {
    // A Props event may carry just some of the values, so they are merged by id and the others
    // keep what was last known.
    for (const auto& [spaId, value] : ReadProps(param)) values_[spaId] = value;
  }
}

void PipeWireCameraDevice::MarkGone(int error) {
  {
    std::lock_guard guard(mutex_);
    // The first cause is kept: a stream error followed by the node's removal still reports EIO.
    if (!gone_) gone_ = error;
  }
  // Wakes a caller blocked in Poll, which then finds gone_ set and reports POLLERR and POLLHUP
  // instead of waiting out its timeout.
  Wake();
}

// Each write adds one to the eventfd's counter, so wakes that come before the next Poll merge into
// a single readable state. The result is ignored because a full counter is already readable.
void PipeWireCameraDevice::Wake() const {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(eventFd_, &one, sizeof one);
}

// ---- the device calls ---------------------------------------------------------------------------------------
int PipeWireCameraDevice::Open(const char* path, int) {
  if (path_ != path) return Fail(ENOENT);
  if (!connection_) {
    if (const int error = Connect(); error != 0) {
      TraceFailure(path_, "connect", error);
      Disconnect();
      return Fail(error);
    }
  }
  std::lock_guard guard(mutex_);
  if (gone_) return Fail(gone_);
  const int fd = nextFd_++;
  files_.insert(fd);
  return fd;
}

// Closing the descriptor that owns the buffers also stops the stream and frees them, and closing
// the last one ends the connection.
int PipeWireCameraDevice::Close(int fd) {
  bool owned = false, last = false;
  {
    // Optional because there may be no connection to lock. It is declared outside the mutex_ scope
    // to keep the lock order, and ends before Disconnect, which destroys the connection it refers
    // to.
    std::optional<PipeWireConnection::Locked> loop;
    if (connection_) loop.emplace(*connection_);
    {
      std::lock_guard guard(mutex_);
      if (!files_.erase(fd)) return Fail(EBADF);
      owned = owner_ == fd;
      last = files_.empty();
    }
    if (owned) {
      // StreamOff takes mutex_ itself, hence the two separate guards around it. It also empties
      // queued_ and done_, whose indices must not survive the buffers they point into.
      StreamOff();
      std::lock_guard guard(mutex_);
      buffers_.clear();
      owner_ = -1;
    }
  }
  if (last) Disconnect();
  return 0;
}

int PipeWireCameraDevice::Ioctl(int fd, unsigned long request, void* argument) {
  if (!argument) return Fail(EFAULT);
  // The calls that reach the daemon take PipeWire's lock first, as its own thread does.
  if (request == VIDIOC_STREAMON || request == VIDIOC_STREAMOFF || request == VIDIOC_S_CTRL) {
    if (!connection_) return Fail(EBADF);
    PipeWireConnection::Locked loop(*connection_);
    {
      std::lock_guard guard(mutex_);
      if (!files_.count(fd)) return Fail(EBADF);
      if (gone_) return Fail(gone_);
      // A control can be set through any open descriptor, so this comes before the ownership check
      // that the two stream calls must pass.
      if (request == VIDIOC_S_CTRL) return SetControl(argument);
      // Ownership comes from RequestBuffers. Without an owner there are no buffers to stream into,
      // which is EINVAL; another descriptor's ownership is EBUSY.
      if (owner_ != fd) return Fail(owner_ == -1 ? EINVAL : EBUSY);
    }
    // The guard has ended by now because StreamOff and StreamOn lock mutex_ themselves, while the
    // loop lock they rely on is still held.
    if (request == VIDIOC_STREAMOFF) return StreamOff(), 0;
    return StreamOn(fd);
  }
  std::lock_guard guard(mutex_);
  if (!files_.count(fd)) return Fail(EBADF);
  if (gone_) return Fail(gone_);
  switch (request) {
    case VIDIOC_QUERYCAP: return QueryCapability(argument);
    case VIDIOC_ENUM_FMT: return EnumerateFormat(argument);
    case VIDIOC_G_FMT: return GetFormat(argument);
    case VIDIOC_S_FMT: return SetFormat(fd, argument);
    case VIDIOC_ENUM_FRAMESIZES: return EnumerateFrameSizes(argument);
    case VIDIOC_ENUM_FRAMEINTERVALS: return EnumerateFrameIntervals(argument);
    case VIDIOC_G_PARM: return GetParameters(argument);
    case VIDIOC_S_PARM: return SetParameters(fd, argument);
    case VIDIOC_QUERYCTRL: return QueryControl(argument);
    case VIDIOC_G_CTRL: return GetControl(argument);
    case VIDIOC_REQBUFS: return RequestBuffers(fd, argument);
    case VIDIOC_QUERYBUF: return QueryBuffer(argument);
    case VIDIOC_QBUF: return QueueBuffer(fd, argument);
    case VIDIOC_DQBUF: return DequeueBuffer(fd, argument);
    default: return Fail(ENOTTY);
  }
}

// Maps nothing new: it finds the buffer by its offset and returns the address of memory allocated
// in RequestBuffers, the same memory that Fill writes to.
void* PipeWireCameraDevice::Mmap(void*, std::size_t length, int, int flags, int fd, off_t offset) {
  std::lock_guard guard(mutex_);
  if (!files_.count(fd)) return errno = EBADF, MAP_FAILED;
  if (gone_) return errno = gone_, MAP_FAILED;
  if (!(flags & MAP_SHARED) || length == 0) return errno = EINVAL, MAP_FAILED;
  for (Buffer& buffer : buffers_) {
    if (off_t(buffer.offset) != offset) continue;
    if (length > buffer.memory->length) return errno = EINVAL, MAP_FAILED;
    // This second reference keeps the memory valid for the caller after RequestBuffers or Close
    // drops the buffer, until Munmap removes it.
    mappings_[buffer.memory->address] = buffer.memory;
    return buffer.memory->address;
  }
  return errno = EINVAL, MAP_FAILED;
}

int PipeWireCameraDevice::Munmap(void* address, std::size_t length) {
  std::lock_guard guard(mutex_);
  if (length == 0) return Fail(EINVAL);
  // An address that was not handed out by Mmap is ignored and still counts as success.
  mappings_.erase(address);
  return 0;
}

// Needs mutex_ held by the caller. The order matters: a lost device is reported as such even to a
// descriptor that is not streaming.
short PipeWireCameraDevice::PollEvents(int fd) const {
  if (!files_.count(fd)) return POLLNVAL;
  if (gone_) return POLLERR | POLLHUP;
  if (owner_ != fd || !streaming_) return POLLERR;
  return done_.empty() ? 0 : POLLIN | POLLRDNORM;
}

// Waits on the eventfd that PipeWire's thread writes once a frame is done or the node is gone.
int PipeWireCameraDevice::Poll(pollfd* fds, nfds_t count, int timeoutMs) {
  if (count != 1) return Fail(EINVAL);
  std::uint64_t drained = 0;
  // Draining must come before the first check. A frame finished after the drain leaves the eventfd
  // readable, so the wait below returns at once; draining after the check could swallow that wake
  // and sleep with a frame ready.
  [[maybe_unused]] const ssize_t read = ::read(eventFd_, &drained, sizeof drained);
  const auto ready = [&] {
    std::lock_guard guard(mutex_);
    // Error bits are reported whether or not they were asked for, as poll() does.
    fds->revents = short(PollEvents(fds->fd) & (fds->events | POLLERR | POLLHUP | POLLNVAL));
    return fds->revents != 0;
  };
  if (ready()) return 1;
  pollfd wake{eventFd_, POLLIN, 0};
  if (::poll(&wake, 1, timeoutMs) < 0) return -1;
  // Checked again both after a wake and after a timeout, so a frame that arrives at the last
  // moment is still reported.
  return ready() ? 1 : 0;
}

// ---- what the camera is --------------------------------------------------------------------------------------
int PipeWireCameraDevice::QueryCapability(void* argument) {
  auto& caps = *static_cast<v4l2_capability*>(argument);
  caps = {};
  std::snprintf(reinterpret_cast<char*>(caps.driver), sizeof caps.driver, "pipewire");
  std::snprintf(reinterpret_cast<char*>(caps.card), sizeof caps.card, "%s", listed_.description.c_str());
  std::snprintf(reinterpret_cast<char*>(caps.bus_info), sizeof caps.bus_info, "pipewire:%u", nodeId_);
  caps.device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
  // V4L2_CAP_DEVICE_CAPS tells the caller that device_caps is filled in.
  caps.capabilities = caps.device_caps | V4L2_CAP_DEVICE_CAPS;
  return 0;
}

int PipeWireCameraDevice::EnumerateFormat(void* argument) {
  auto& description = *static_cast<v4l2_fmtdesc*>(argument);
  const std::vector<std::uint32_t> fourccs = OfferedFourccs(modes_);
  // Callers count the index up from 0, and EINVAL past the end is how they learn that the list is
  // finished.
  if (description.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || description.index >= fourccs.size()) return Fail(EINVAL);
  const PixelFormatInfo info = *FindPixelFormat(fourccs[description.index]);
  description.pixelformat = info.fourcc;
  description.flags = info.compressed ? V4L2_FMT_FLAG_COMPRESSED : 0;
  std::snprintf(reinterpret_cast<char*>(description.description), sizeof description.description, "%s",
                info.description);
  return 0;
}

std::size_t PipeWireCameraDevice::ImageBytes() const {
  const PixelFormatInfo info = *FindPixelFormat(fourcc_);
  // A compressed picture is rarely larger than two bytes a pixel; the headers of a tiny one may be.
  if (info.compressed) return std::max<std::size_t>(std::size_t(width_) * height_ * 2, 65536);
  return CompletePictureBytes(info, NaturalStride(info, int(width_)), int(height_));
}

void PipeWireCameraDevice::FillFormat(v4l2_format& format) const {
  // Only the pix part is cleared, so the type that the caller passed in stays as it was.
  format.fmt.pix = {};
  format.fmt.pix.width = width_;
  format.fmt.pix.height = height_;
  format.fmt.pix.pixelformat = fourcc_;
  format.fmt.pix.field = V4L2_FIELD_NONE;
  format.fmt.pix.bytesperline = std::uint32_t(NaturalStride(*FindPixelFormat(fourcc_), int(width_)));
  format.fmt.pix.sizeimage = std::uint32_t(ImageBytes());
  format.fmt.pix.colorspace = V4L2_COLORSPACE_SRGB;
}

int PipeWireCameraDevice::GetFormat(void* argument) {
  auto& format = *static_cast<v4l2_format*>(argument);
  if (format.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || modes_.empty()) return Fail(EINVAL);
  FillFormat(format);
  return 0;
}

// Settles on an offered format at the offered size nearest the one asked, keeping the rate
// where that mode offers it.
void PipeWireCameraDevice::SettleOnMode(std::uint32_t fourcc, std::uint32_t width, std::uint32_t height) {
  const std::vector<std::uint32_t> fourccs = OfferedFourccs(modes_);
  // An unknown format is replaced and not refused, as S_FMT may do; the caller reads the outcome
  // from the structure. modes_ must not be empty here, or there would be no first format, and
  // SetFormat checks that.
  if (std::find(fourccs.begin(), fourccs.end(), fourcc) == fourccs.end()) fourcc = fourccs.front();
  const FrameSize wanted{width, height};
  std::optional<FrameSize> nearest;
  for (const v4l2_frmsizeenum& size : FrameSizesOf(modes_, fourcc)) {
    const FrameSize offered = size.type == V4L2_FRMSIZE_TYPE_DISCRETE
                                  ? FrameSize{size.discrete.width, size.discrete.height}
                                  : NearestInRange(size.stepwise, wanted);
    if (!nearest || Distance(offered, wanted) < Distance(*nearest, wanted)) nearest = offered;
  }
  fourcc_ = fourcc;
  width_ = nearest->width;
  height_ = nearest->height;
  // Uses the members just assigned, because the offered rates can differ from size to size.
  interval_ = NearestInterval(*FindMode(modes_, fourcc_, width_, height_), interval_);
}

int PipeWireCameraDevice::SetFormat(int fd, void* argument) {
  auto& format = *static_cast<v4l2_format*>(argument);
  if (format.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || modes_.empty()) return Fail(EINVAL);
  if (owner_ != -1 && owner_ != fd) return Fail(EBUSY);
  // The buffers were sized for the current format, and Fill reads that format for each frame, so
  // it stays fixed until they are released with a request for 0 buffers.
  if (!buffers_.empty()) return Fail(EBUSY);
  SettleOnMode(format.fmt.pix.pixelformat, format.fmt.pix.width, format.fmt.pix.height);
  FillFormat(format);
  return 0;
}

int PipeWireCameraDevice::EnumerateFrameSizes(void* argument) {
  auto& size = *static_cast<v4l2_frmsizeenum*>(argument);
  const std::vector<v4l2_frmsizeenum> sizes = FrameSizesOf(modes_, size.pixel_format);
  if (size.index >= sizes.size()) return Fail(EINVAL);
  size = sizes[size.index];
  return 0;
}

int PipeWireCameraDevice::EnumerateFrameIntervals(void* argument) {
  auto& interval = *static_cast<v4l2_frmivalenum*>(argument);
  const std::vector<v4l2_frmivalenum> intervals =
      FrameIntervalsOf(modes_, interval.pixel_format, interval.width, interval.height);
  if (interval.index >= intervals.size()) return Fail(EINVAL);
  interval = intervals[interval.index];
  return 0;
}

int PipeWireCameraDevice::GetParameters(void* argument) {
  auto& parameters = *static_cast<v4l2_streamparm*>(argument);
  if (parameters.type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return Fail(EINVAL);
  parameters.parm.capture = {};
  parameters.parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
  parameters.parm.capture.timeperframe = interval_;
  parameters.parm.capture.readbuffers = kMinBuffers;
  return 0;
}

int PipeWireCameraDevice::SetParameters(int fd, void* argument) {
  auto& parameters = *static_cast<v4l2_streamparm*>(argument);
  if (parameters.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || modes_.empty()) return Fail(EINVAL);
  if (owner_ != -1 && owner_ != fd) return Fail(EBUSY);
  // While streaming the rate is left alone, since the stream was connected with it. The call still
  // succeeds and reports the interval in force.
  if (const PipeWireMode* mode = FindMode(modes_, fourcc_, width_, height_); mode && !streaming_)
    interval_ = NearestInterval(*mode, parameters.parm.capture.timeperframe);
  return GetParameters(argument);
}

// ---- picture controls -------------------------------------------------------------------------------------
int PipeWireCameraDevice::QueryControl(void* argument) {
  auto& query = *static_cast<v4l2_queryctrl*>(argument);
  // With the NEXT_CTRL flag the id is a lower bound: id 0 finds the first control, and passing
  // each returned id back with the flag walks the whole list until EINVAL.
  const bool next = query.id & V4L2_CTRL_FLAG_NEXT_CTRL;
  const std::uint32_t id = query.id & ~(V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND);
  const auto found = std::find_if(controls_.begin(), controls_.end(), [&](const PipeWireControl& control) {
    return next ? control.id > id : control.id == id;
  });
  if (found == controls_.end()) return Fail(EINVAL);
  // Clearing the structure also wipes the request flags from the id; the lookup has already used
  // its own copy.
  query = {};
  query.id = found->id;
  query.type = V4L2_CTRL_TYPE_INTEGER;
  std::snprintf(reinterpret_cast<char*>(query.name), sizeof query.name, "%s",
                found->id == V4L2_CID_BRIGHTNESS ? "Brightness" : "Contrast");
  query.minimum = found->minimum;
  query.maximum = found->maximum;
  query.step = found->step;
  query.default_value = found->defaultValue;
  return 0;
}

int PipeWireCameraDevice::GetControl(void* argument) {
  auto& control = *static_cast<v4l2_control*>(argument);
  const auto found = std::find_if(controls_.begin(), controls_.end(),
                                  [&](const PipeWireControl& known) { return known.id == control.id; });
  if (found == controls_.end()) return Fail(EINVAL);
  const auto value = values_.find(found->spaId);
  // A control whose value the node has not reported yet reads as its default.
  control.value = value != values_.end() ? value->second : found->defaultValue;
  return 0;
}

// Runs with both the loop lock and mutex_ held, since it calls into PipeWire and changes values_.
int PipeWireCameraDevice::SetControl(void* argument) {
  auto& control = *static_cast<v4l2_control*>(argument);
  const auto found = std::find_if(controls_.begin(), controls_.end(),
                                  [&](const PipeWireControl& known) { return known.id == control.id; });
  if (found == controls_.end()) return Fail(EINVAL);
  // A value out of range is refused with ERANGE, not clamped to the limit.
  if (control.value < found->minimum || control.value > found->maximum) return Fail(ERANGE);
  std::uint8_t room[256];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(room, sizeof room);
  const auto* props = static_cast<const spa_pod*>(
      found->floating ? spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_Props, SPA_PARAM_Props, found->spaId,
                                                   SPA_POD_Float(ValueOfHundredths(control.value)))
                      : spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_Props, SPA_PARAM_Props, found->spaId,
                                                   SPA_POD_Int(control.value)));
  // The node's own answer arrives as a Props event; until then the value set is the value.
  values_[found->spaId] = control.value;
  if (const int result = pw_node_set_param(node_, SPA_PARAM_Props, 0, props); result < 0) {
    TraceFailure(path_, "pw_node_set_param", -result);
    return Fail(-result);
  }
  return 0;
}

// ---- buffers ------------------------------------------------------------------------------------------------
int PipeWireCameraDevice::RequestBuffers(int fd, void* argument) {
  auto& request = *static_cast<v4l2_requestbuffers*>(argument);
  if (request.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || request.memory != V4L2_MEMORY_MMAP) return Fail(EINVAL);
  if (owner_ != -1 && owner_ != fd) return Fail(EBUSY);
  if (streaming_) return Fail(EBUSY);
  buffers_.clear();
  // Both queues hold indices into buffers_, so they must be emptied together with it.
  queued_.clear();
  done_.clear();
  request.capabilities = V4L2_BUF_CAP_SUPPORTS_MMAP | V4L2_BUF_CAP_SUPPORTS_ORPHANED_BUFS;
  // A request for 0 buffers releases them and the ownership, so that another descriptor can take
  // over.
  if (request.count == 0) {
    owner_ = -1;
    return 0;
  }
  // The count is written back for the caller to read: 1 becomes 2, 5 stays 5 and 20 becomes 8.
  request.count = std::clamp(request.count, kMinBuffers, kMaxBuffers);
  const std::size_t bytes = ImageBytes();
  for (std::uint32_t index = 0; index < request.count; ++index) {
    Buffer& buffer = buffers_.emplace_back();
    buffer.memory = std::make_shared<BufferMemory>(bytes);
    if (buffer.memory->address == MAP_FAILED) {
      // Either the full count is granted or none, so a failed allocation drops the buffers made
      // before it.
      buffers_.clear();
      return Fail(ENOMEM);
    }
    buffer.length = std::uint32_t(bytes);
    // Spacing the offsets by whole pages makes each one unique and page-aligned, as mmap requires.
    // Buffers of 65536 bytes get 0, 65536, 131072 and so on.
    buffer.offset = std::uint32_t(index * PageRounded(bytes));
  }
  owner_ = fd;
  return 0;
}

int PipeWireCameraDevice::QueryBuffer(void* argument) {
  auto& buffer = *static_cast<v4l2_buffer*>(argument);
  if (buffer.index >= buffers_.size()) return Fail(EINVAL);
  const Buffer& ours = buffers_[buffer.index];
  buffer.length = ours.length;
  buffer.m.offset = ours.offset;
  buffer.memory = V4L2_MEMORY_MMAP;
  return 0;
}

// Buffers may be queued before the stream starts, and StreamOn keeps them, so the first frame
// already has somewhere to go.
int PipeWireCameraDevice::QueueBuffer(int fd, void* argument) {
  auto& buffer = *static_cast<v4l2_buffer*>(argument);
  if (owner_ != fd || buffer.index >= buffers_.size()) return Fail(EINVAL);
  const auto held = [&](const std::deque<std::size_t>& queue) {
    return std::find(queue.begin(), queue.end(), buffer.index) != queue.end();
  };
  // An index in either queue is not the caller's to give. Queued twice, it could be refilled while
  // the caller still reads the earlier frame.
  if (held(queued_) || held(done_)) return Fail(EINVAL);
  queued_.push_back(buffer.index);
  return 0;
}

int PipeWireCameraDevice::DequeueBuffer(int fd, void* argument) {
  auto& buffer = *static_cast<v4l2_buffer*>(argument);
  if (owner_ != fd || !streaming_) return Fail(EINVAL);
  // This never waits, whatever flags the descriptor was opened with; a caller waits with Poll.
  if (done_.empty()) return Fail(EAGAIN);
  const std::size_t index = done_.front();
  // From here the index is in neither queue, so Fill cannot touch the buffer until the caller
  // queues it again.
  done_.pop_front();
  const Buffer& filled = buffers_[index];
  buffer.index = std::uint32_t(index);
  buffer.bytesused = filled.bytesUsed;
  buffer.flags = filled.flags | V4L2_BUF_FLAG_MAPPED;
  buffer.sequence = filled.sequence;
  buffer.timestamp = filled.timestamp;
  buffer.length = filled.length;
  buffer.m.offset = filled.offset;
  buffer.field = V4L2_FIELD_NONE;
  return 0;
}

// ---- the stream -------------------------------------------------------------------------------------------
// With the loop's lock held.
int PipeWireCameraDevice::StreamOn(int) {
  std::uint32_t fourcc, width, height;
  v4l2_fract interval;
  {
    // The settings are copied out so that mutex_ is free during the PipeWire calls below, whose
    // callbacks may need it.
    std::lock_guard guard(mutex_);
    if (streaming_) return 0;
    if (buffers_.empty()) return Fail(EINVAL);
    fourcc = fourcc_, width = width_, height = height_, interval = interval_;
  }
  // The stream is this camera's alone: when its node goes, the session manager must not move it
  // to another camera (whose light would come on, and whose pictures would pass for this one's).
  pw_properties* properties = pw_properties_new(
      PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "Camera", PW_KEY_TARGET_OBJECT,
      std::to_string(listed_.serial).c_str(), PW_KEY_NODE_DONT_RECONNECT, "true", nullptr);
  // The stream takes over the properties, so they are not freed here even when this fails.
  stream_ = pw_stream_new(connection_->Core(), "lentora", properties);
  if (!stream_) return TraceFailure(path_, "pw_stream_new", errno), Fail(ENOMEM);
  pw_stream_add_listener(stream_, &listeners_->stream, &Listeners::kStreamEvents, this);
  std::uint8_t room[1024];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(room, sizeof room);
  const spa_pod* params[] = {StreamFormat(builder, fourcc, width, height, interval)};
  // MAP_BUFFERS has PipeWire map the frame memory, which gives Fill a data pointer to read from.
  const auto flags = pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS);
  if (const int result = pw_stream_connect(stream_, PW_DIRECTION_INPUT, nodeId_, flags, params, 1); result < 0) {
    TraceFailure(path_, "pw_stream_connect", -result);
    // Removes the half-made stream and its listener; errno is set only afterwards.
    StreamOff();
    return Fail(-result);
  }
  std::lock_guard guard(mutex_);
  // OnFrame fills buffers only while this is set, so it is set once the connect has been accepted.
  streaming_ = true;
  return 0;
}

// With the loop's lock held: as STREAMOFF, every buffer goes back to the camera, filled or not.
void PipeWireCameraDevice::StreamOff() {
  if (stream_) {
    // The hook is linked only while a stream exists, which is why it is removed inside this check.
    // Removing it before the destroy keeps the teardown's own state changes from reaching the
    // device.
    spa_hook_remove(&listeners_->stream);
    pw_stream_destroy(stream_);
    stream_ = nullptr;
  }
  std::lock_guard guard(mutex_);
  // buffers_ and owner_ are left alone, so the caller can queue the same buffers again and
  // restart.
  streaming_ = false;
  queued_.clear();
  done_.clear();
}

// The node's format is settled: ask for buffers the client maps itself, never DMA-BUF.
void PipeWireCameraDevice::OnFormat(const spa_pod*) {
  std::uint8_t room[256];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(room, sizeof room);
  const auto* buffers = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
      SPA_POD_CHOICE_RANGE_Int(int(kMaxBuffers / 2), int(kMinBuffers), int(kMaxBuffers)), SPA_PARAM_BUFFERS_dataType,
      SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))));
  const spa_pod* params[] = {buffers};
  pw_stream_update_params(stream_, params, 1);
}

void PipeWireCameraDevice::OnStreamError(const char* error) {
  TraceFailure(path_, error ? error : "pw_stream", EIO);
  // An error ends the device and not just the stream: gone_ makes later ioctls fail with EIO.
  MarkGone(EIO);
}

// One frame from the node, on PipeWire's thread: into the oldest buffer the camera queued, or
// dropped when the camera holds them all, as a driver drops frames nobody has room for.
void PipeWireCameraDevice::OnFrame() {
  pw_buffer* frame = pw_stream_dequeue_buffer(stream_);
  if (!frame) return;
  bool filled = false;
  {
    std::lock_guard guard(mutex_);
    if (streaming_ && !queued_.empty()) {
      const std::size_t index = queued_.front();
      queued_.pop_front();
      // The copy runs under mutex_, so RequestBuffers cannot free the buffer halfway through.
      Fill(buffers_[index], *frame);
      done_.push_back(index);
      filled = true;
    }
  }
  // The frame goes back whether it was used or dropped; otherwise the node would run out of
  // buffers to fill.
  pw_stream_queue_buffer(stream_, frame);
  if (filled) Wake();
}

// Copies the frame into the buffer as a V4L2 driver fills it: a raw picture repacked at its
// natural stride (pipewire_frame.h), a compressed one as its bytes. A chunk PipeWire marks
// corrupted, or a frame larger than the buffer, is flagged as damaged, and a raw picture that the
// frame does not hold whole is left empty, so that the camera drops either.
void PipeWireCameraDevice::Fill(Buffer& buffer, const pw_buffer& frame) {
  buffer.bytesUsed = 0;
  buffer.flags = 0;
  buffer.sequence = sequence_++;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The time is when the frame is copied, on the monotonic clock and cut to microseconds: 1234567
  // ns becomes 1234 us.
  buffer.timestamp = {now.tv_sec, now.tv_nsec / 1000};
  std::vector<PlaneBytes> planes;
  const spa_buffer& datas = *frame.buffer;
  for (std::uint32_t i = 0; i < datas.n_datas; ++i) {
    const spa_data& data = datas.datas[i];
    if (!data.data || !data.chunk) {
      // Without mapped data there is nothing to copy; the buffer is still handed over, empty and
      // flagged as damaged.
      buffer.flags |= V4L2_BUF_FLAG_ERROR;
      return;
    }
    if (data.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) buffer.flags |= V4L2_BUF_FLAG_ERROR;
    // Offset and size come from the producer, so both are held within the mapped block. With
    // maxsize 1000, an offset of 900 and a size of 300 leave 100 bytes; an offset of 1200 becomes
    // 1000 and leaves none. Limiting the offset first keeps the subtraction from wrapping.
    const std::uint32_t offset = std::min(data.chunk->offset, data.maxsize);
    const std::uint32_t size = std::min(data.chunk->size, data.maxsize - offset);
    planes.push_back(
        {{static_cast<const std::uint8_t*>(data.data) + offset, size}, std::uint32_t(std::max(data.chunk->stride, 0))});
  }
  const std::span<std::uint8_t> into(static_cast<std::uint8_t*>(buffer.memory->address), buffer.length);
  const PixelFormatInfo info = *FindPixelFormat(fourcc_);
  if (!info.compressed) {
    // No value from RepackPicture means no whole picture, and bytesUsed then stays 0.
    buffer.bytesUsed = std::uint32_t(RepackPicture(info, width_, height_, planes, into).value_or(0));
    return;
  }
  for (const PlaneBytes& plane : planes) {
    // A plane is copied whole or not at all, and bytesUsed counts just the planes that fitted
    // before it.
    if (buffer.bytesUsed + plane.bytes.size() > buffer.length) {
      buffer.flags |= V4L2_BUF_FLAG_ERROR;
      return;
    }
    std::memcpy(into.data() + buffer.bytesUsed, plane.bytes.data(), plane.bytes.size());
    buffer.bytesUsed += std::uint32_t(plane.bytes.size());
  }
}

}  // namespace dshow
