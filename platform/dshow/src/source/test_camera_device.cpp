/*
 * Simulates a V4L2 capture camera in memory, driven by the same calls as a real device node. Ioctl
 * finds the handler in a table and runs it under one mutex, which blocked calls release while they
 * wait on changed_. Frames are made on demand: Poll, QueueBuffer and DequeueBuffer call CatchUp,
 * which paints those that have come due into queued buffers. A buffer goes from the user to
 * queued_, to done_ and back, and belongs to the descriptor that requested it. Callers set format
 * and interval first, then request, map and queue buffers and start the stream.
 */
#include "source/test_camera_device.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "jpeg_headers.h"
#include "source/pixel_formats.h"

namespace dshow {
namespace {

// RequestBuffers clamps the count asked for into this range: 1 becomes 2 and 32 becomes 8.
constexpr unsigned kMinBuffers = 2, kMaxBuffers = 8;
constexpr std::uint32_t kFastestFps = 120;

// Lets a handler fail in one expression the way a system call does, with errno set and -1
// returned.
int Fail(int error) {
  errno = error;
  return -1;
}

PixelFormatInfo TraitsOf(std::uint32_t fourcc) {
  // A code missing from the table is treated as YUYV. The dereference relies on YUYV having an
  // entry there.
  return FindPixelFormat(fourcc).value_or(*FindPixelFormat(V4L2_PIX_FMT_YUYV));
}

std::uint32_t BytesPerLine(std::uint32_t fourcc, int width) {
  return std::uint32_t(NaturalStride(TraitsOf(fourcc), width));
}

std::uint32_t ImageSize(std::uint32_t fourcc, int width, int height) {
  const PixelFormatInfo traits = TraitsOf(fourcc);
  // The length of a JPEG is not known before it is encoded, so this is TurboJPEG's upper bound for
  // a 4:2:0 picture of that size.
  if (traits.compressed) return std::uint32_t(tjBufSize(width, height, TJSAMP_420));
  return std::uint32_t(CompletePictureBytes(traits, NaturalStride(traits, width), height));
}

bool Contains(const std::vector<std::uint32_t>& ids, std::uint32_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

timeval ToTimeval(std::chrono::steady_clock::time_point when) {
  // Splits the time since the clock's epoch: 1500000 microseconds become 1 s and 500000 us.
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count();
  return {time_t(micros / 1000000), suseconds_t(micros % 1000000)};
}

}  // namespace

// `state` and the queues must change together: a Queued buffer's index is in queued_, a Done one's
// in done_, and a WithUser one's in neither. The memory is shared with Mapping, so it can outlive
// the buffer.
struct TestCameraDevice::Buffer {
  std::shared_ptr<BufferMemory> memory;
  std::uint32_t length = 0;
  std::uint32_t offset = 0;
  enum class State { WithUser, Queued, Done } state = State::WithUser;
  std::uint32_t bytesUsed = 0;
  std::uint32_t flags = 0;
  std::uint64_t sequence = 0;
  timeval timestamp{};
};

// `value` is the current setting. The configured faults alter only `step` and `defaultValue`, so a
// control starts from its ordinary value even when it reports an odd default.
struct TestCameraDevice::Control {
  std::uint32_t id;
  const char* name;
  std::int32_t minimum, maximum, step, defaultValue, value;
};

// Keeps the memory alive for as long as a caller has it mapped, even after FreeBuffers. `count` is
// the number of Mmap calls not yet undone, since one buffer can be mapped more than once.
struct TestCameraDevice::Mapping {
  std::shared_ptr<BufferMemory> memory;
  int count = 0;
};

// Handlers are given the lock because DequeueBuffer has to release it while it waits. `argument`
// is never null by then, as Ioctl has checked it.
struct TestCameraDevice::IoctlHandler {
  unsigned long request;
  int (TestCameraDevice::*handle)(Lock&, int fd, void* argument);
};

// A request without an entry here is answered with ENOTTY.
const TestCameraDevice::IoctlHandler TestCameraDevice::kIoctls[] = {
    {VIDIOC_QUERYCAP, &TestCameraDevice::QueryCapability},
    {VIDIOC_ENUM_FMT, &TestCameraDevice::EnumerateFormat},
    {VIDIOC_G_FMT, &TestCameraDevice::GetFormat},
    {VIDIOC_S_FMT, &TestCameraDevice::SetFormat},
    {VIDIOC_ENUM_FRAMESIZES, &TestCameraDevice::EnumerateFrameSizes},
    {VIDIOC_ENUM_FRAMEINTERVALS, &TestCameraDevice::EnumerateFrameIntervals},
    {VIDIOC_G_PARM, &TestCameraDevice::GetParameters},
    {VIDIOC_S_PARM, &TestCameraDevice::SetParameters},
    {VIDIOC_QUERYCTRL, &TestCameraDevice::QueryControl},
    {VIDIOC_G_CTRL, &TestCameraDevice::GetControl},
    {VIDIOC_S_CTRL, &TestCameraDevice::SetControl},
    {VIDIOC_REQBUFS, &TestCameraDevice::RequestBuffers},
    {VIDIOC_QUERYBUF, &TestCameraDevice::QueryBuffer},
    {VIDIOC_QBUF, &TestCameraDevice::QueueBuffer},
    {VIDIOC_DQBUF, &TestCameraDevice::DequeueBuffer},
    {VIDIOC_STREAMON, &TestCameraDevice::StreamOn},
    {VIDIOC_STREAMOFF, &TestCameraDevice::StreamOff},
};

// The later initialisers read config_ and not the parameter, which has been moved from, so config_
// has to be declared before them in the class. A configured rate of 0 starts as 1, and one of 240
// as 120.
TestCameraDevice::TestCameraDevice(TestCameraConfig config)
    : config_(std::move(config)),
      pixelFormat_(config_.formats.empty() ? V4L2_PIX_FMT_YUYV : config_.formats.front()),
      intervalDenominator_(std::uint32_t(std::clamp(config_.fps, 1, int(kFastestFps)))),
      painter_(config_.width, config_.height) {
  using namespace test_pattern;
  painter_.SetPattern(config_.pattern);
  const Control known[] = {
      {V4L2_CID_BRIGHTNESS, "Brightness", kBrightnessMin, kBrightnessMax, 1, kBrightnessDefault, kBrightnessDefault},
      {V4L2_CID_CONTRAST, "Contrast", kContrastMin, kContrastMax, 1, kContrastDefault, kContrastDefault},
  };
  for (Control control : known) {  // kept in ascending id order, as enumeration walks them
    if (!Contains(config_.controls, control.id)) continue;
    if (Contains(config_.zeroStepControls, control.id)) control.step = 0;
    // Only the reported default leaves the range; the current value stays inside it.
    if (Contains(config_.defaultOutsideRangeControls, control.id)) control.defaultValue = control.maximum + 16;
    controls_.push_back(control);
  }
  // Compares an optional with a number: unset is not equal to 0, so only an explicit 0 makes a
  // camera that is gone from the start.
  vanished_ = config_.vanishAfterFrames == 0u;
  // As a camera powers on: in an offered mode, at the offered rate nearest the configured one.
  SettleOnNearestSize(std::uint32_t(config_.width), std::uint32_t(config_.height));
  // Has to follow the size, because the rates offered depend on it.
  SettleOnNearestRate({intervalNumerator_, intervalDenominator_});
}

TestCameraDevice::~TestCameraDevice() = default;

// The path is not looked at. The descriptor is a plain counter value that means nothing to the
// kernel, so it works only with this object's methods. The flags are kept for DequeueBuffer, which
// looks for O_NONBLOCK.
int TestCameraDevice::Open(const char* path, int flags) {
  Lock lock(mutex_);
  if (vanished_) return Fail(ENODEV);
  const int fd = nextFd_++;
  files_[fd] = flags;
  return fd;
}

// Works on a vanished camera too, so its descriptors can still be given back. Closing the owner
// ends the stream and frees the buffers; closing another descriptor leaves both alone.
int TestCameraDevice::Close(int fd) {
  Lock lock(mutex_);
  if (!files_.erase(fd)) return Fail(EBADF);
  if (owner_ == fd) {
    StopStreaming();
    FreeBuffers();
  }
  // Wakes a DequeueBuffer blocked on this descriptor, which then finds it gone and returns EBADF.
  changed_.notify_all();
  return 0;
}

// The order of the checks decides the error: a closed descriptor gives EBADF even when the camera
// has vanished, and a null argument gives EFAULT even for an unknown request.
int TestCameraDevice::Ioctl(int fd, unsigned long request, void* argument) {
  Lock lock(mutex_);
  if (!files_.count(fd)) return Fail(EBADF);
  if (vanished_) return Fail(ENODEV);
  if (!argument) return Fail(EFAULT);
  for (const IoctlHandler& handler : kIoctls)
    if (handler.request == request) return (this->*handler.handle)(lock, fd, argument);
  return Fail(ENOTTY);
}

// `offset` is a key that RequestBuffers assigned and QUERYBUF reports, and it must equal a
// buffer's offset exactly. The address hint and protection are ignored, so the caller gets the
// buffer's own memory.
void* TestCameraDevice::Mmap(void* address, std::size_t length, int protection, int flags, int fd, off_t offset) {
  Lock lock(mutex_);
  if (!files_.count(fd)) return errno = EBADF, MAP_FAILED;
  if (vanished_) return errno = ENODEV, MAP_FAILED;
  if (!(flags & MAP_SHARED) || length == 0) return errno = EINVAL, MAP_FAILED;
  for (Buffer& buffer : buffers_) {
    if (off_t(buffer.offset) != offset) continue;
    // Whole pages may be mapped, so a length somewhat above the buffer's is accepted up to the
    // page boundary.
    if (length > PageRounded(buffer.length)) return errno = EINVAL, MAP_FAILED;
    // Mapping a buffer again yields the same address and raises the count, so each Mmap needs its
    // own Munmap.
    Mapping& mapping = mappings_[buffer.memory->address];
    mapping.memory = buffer.memory;
    ++mapping.count;
    return buffer.memory->address;
  }
  return errno = EINVAL, MAP_FAILED;
}

int TestCameraDevice::Munmap(void* address, std::size_t length) {
  Lock lock(mutex_);
  if (reinterpret_cast<std::uintptr_t>(address) % std::uintptr_t(sysconf(_SC_PAGESIZE)) != 0 || length == 0)
    return Fail(EINVAL);
  // Like munmap(2), unmapping a range that holds no mapping is not an error.
  auto found = mappings_.find(address);
  // The last unmap drops this reference to the memory, which frees it if the buffer is already
  // gone.
  if (found != mappings_.end() && --found->second.count == 0) mappings_.erase(found);
  return 0;
}

// Call with the mutex held, after CatchUp, or frames already due go unseen. A descriptor that is
// not streaming reports an error at once, so a poll on it does not wait for frames that cannot
// come.
short TestCameraDevice::PollEvents(int fd) const {
  if (!files_.count(fd)) return POLLNVAL;
  if (vanished_) return POLLERR | POLLHUP | POLLPRI;
  if (owner_ != fd || !streaming_) return POLLERR;
  return done_.empty() ? 0 : POLLIN | POLLRDNORM;
}

int TestCameraDevice::Poll(struct pollfd* fds, nfds_t count, int timeoutMs) {
  Lock lock(mutex_);
  const auto start = Clock::now();
  // A negative timeout waits without limit. A timeout of 0 puts the deadline at the start, so the
  // loop makes one pass and returns.
  const auto deadline = timeoutMs < 0 ? Clock::time_point::max() : start + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto now = Clock::now();
    CatchUp(now);
    int ready = 0;
    for (nfds_t i = 0; i < count; ++i) {
      const short events = PollEvents(fds[i].fd);
      // As with poll(2), the error bits are reported whether or not the caller asked for them.
      fds[i].revents = short(events & (fds[i].events | POLLERR | POLLHUP | POLLNVAL));
      if (fds[i].revents) ++ready;
    }
    if (ready || now >= deadline) return ready;
    // Sleeps until the next frame is due or the time is up. When neither is set, only a
    // notification can end the wait, such as a buffer queued or the stream stopped by another
    // thread.
    const auto wake = std::min(deadline, NextFrameTime());
    if (wake == Clock::time_point::max()) changed_.wait(lock);
    else changed_.wait_until(lock, wake);
  }
}

std::size_t TestCameraDevice::OpenFileCount() const {
  Lock lock(mutex_);
  return files_.size();
}

// Counts mappings, not buffers: one mapped twice adds two. With OpenFileCount it shows whether a
// user of the camera has given everything back.
std::size_t TestCameraDevice::MappingCount() const {
  Lock lock(mutex_);
  std::size_t count = 0;
  for (const auto& [address, mapping] : mappings_) count += std::size_t(mapping.count);
  return count;
}

// ---- capabilities and formats -----------------------------------------------------------------------
int TestCameraDevice::QueryCapability(Lock&, int, void* argument) {
  auto& caps = *static_cast<v4l2_capability*>(argument);
  caps = {};
  std::strncpy(reinterpret_cast<char*>(caps.driver), "lentora-test", sizeof caps.driver - 1);
  // The structure was just cleared and one byte is held back, so a long name is cut but still ends
  // in a zero.
  std::strncpy(reinterpret_cast<char*>(caps.card), config_.card.c_str(), sizeof caps.card - 1);
  std::strncpy(reinterpret_cast<char*>(caps.bus_info), "platform:lentora-test", sizeof caps.bus_info - 1);
  caps.version = 0x00060100;
  caps.device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
  caps.capabilities = caps.device_caps | V4L2_CAP_DEVICE_CAPS;
  return 0;
}

int TestCameraDevice::EnumerateFormat(Lock&, int, void* argument) {
  auto& description = *static_cast<v4l2_fmtdesc*>(argument);
  if (description.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || description.index >= config_.formats.size())
    return Fail(EINVAL);
  // Copied out first, because clearing the structure also wipes the index the caller asked for.
  const std::uint32_t index = description.index;
  const PixelFormatInfo traits = TraitsOf(config_.formats[index]);
  description = {};
  description.index = index;
  description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  description.pixelformat = traits.fourcc;
  description.flags = traits.compressed ? V4L2_FMT_FLAG_COMPRESSED : 0;
  std::strncpy(reinterpret_cast<char*>(description.description), traits.description,
               sizeof description.description - 1);
  return 0;
}

void TestCameraDevice::FillFormat(v4l2_format& format) const {
  format = {};
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  v4l2_pix_format& pix = format.fmt.pix;
  pix.width = std::uint32_t(config_.width);
  pix.height = std::uint32_t(config_.height);
  pix.pixelformat = pixelFormat_;
  pix.field = V4L2_FIELD_NONE;
  pix.bytesperline = BytesPerLine(pixelFormat_, config_.width);
  // RequestBuffers computes buffer lengths with the same function, so the size reported here is
  // the size allocated.
  pix.sizeimage = ImageSize(pixelFormat_, config_.width, config_.height);
  pix.colorspace = pixelFormat_ == V4L2_PIX_FMT_MJPEG ? V4L2_COLORSPACE_JPEG : V4L2_COLORSPACE_SMPTE170M;
}

// A camera with no format (an idle loopback device) has no current format either.
int TestCameraDevice::GetFormat(Lock&, int, void* argument) {
  auto& format = *static_cast<v4l2_format*>(argument);
  if (format.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || config_.formats.empty()) return Fail(EINVAL);
  FillFormat(format);
  return 0;
}

int TestCameraDevice::SetFormat(Lock&, int fd, void* argument) {
  auto& format = *static_cast<v4l2_format*>(argument);
  if (format.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || config_.formats.empty()) return Fail(EINVAL);
  // Existing buffers block a change even for their owner, since their length was worked out for
  // the present format. REQBUFS with a count of 0 has to come first.
  if (config_.busy == TestCameraConfig::Busy::AtSetFormat || OwnedByOther(fd) || !buffers_.empty()) return Fail(EBUSY);
  // Like a driver, adjust what cannot be had (other sizes, other formats) instead of failing.
  if (Contains(config_.formats, format.fmt.pix.pixelformat)) pixelFormat_ = format.fmt.pix.pixelformat;
  // Follows the format because sizes are offered per format. A format that is not offered leaves
  // the current one in place, and the size is then chosen for that.
  SettleOnNearestSize(format.fmt.pix.width, format.fmt.pix.height);
  // As the UVC driver does, a format set brings back the default rate of the format and size.
  intervalNumerator_ = 1;
  // Reads the new format and size, so it has to come after both.
  intervalDenominator_ = DefaultFps();
  FillFormat(format);
  return 0;
}

// ---- sizes and rates offered -------------------------------------------------------------------
// A format the configuration gives sizes for is offered at those sizes and their rates only; any
// other at the current size and any rate. S_FMT and S_PARM settle on the nearest offered, as the
// UVC driver does, rather than fail.
const TestCameraFormatSizes* TestCameraDevice::OfferedSizes(std::uint32_t fourcc) const {
  // An entry with an empty list counts as no entry. A result that is not null therefore has at
  // least one size, which SettleOnNearestSize relies on.
  for (const TestCameraFormatSizes& format : config_.frameSizes)
    if (format.fourcc == fourcc && !format.sizes.empty()) return &format;
  return nullptr;
}

// Null means any rate from 1 to 120. A list that is returned is never empty, so DefaultFps may
// take its front.
const std::vector<int>* TestCameraDevice::OfferedRates() const {
  const TestCameraFormatSizes* offered = OfferedSizes(pixelFormat_);
  if (!offered) return nullptr;
  for (const TestCameraFrameSize& size : offered->sizes)
    if (size.width == config_.width && size.height == config_.height && !size.fps.empty()) return &size.fps;
  return nullptr;
}

// The UVC driver's measure: the area the two sizes do not share.
void TestCameraDevice::SettleOnNearestSize(std::uint32_t width, std::uint32_t height) {
  const TestCameraFormatSizes* offered = OfferedSizes(pixelFormat_);
  if (!offered) return;
  const TestCameraFrameSize* nearest = nullptr;
  std::uint64_t nearestDistance = ~std::uint64_t(0);
  for (const TestCameraFrameSize& size : offered->sizes) {
    const std::uint64_t w = std::uint64_t(size.width), h = std::uint64_t(size.height);
    const std::uint64_t shared = std::min<std::uint64_t>(w, width) * std::min<std::uint64_t>(h, height);
    // Asked for 800x600, a 640x480 offer scores 307200 + 480000 - 2 * 307200 = 172800 and a
    // 1280x720 offer 921600 + 480000 - 2 * 480000 = 441600, so 640x480 wins. On a tie the size
    // listed first stays.
    const std::uint64_t distance = w * h + std::uint64_t(width) * height - 2 * shared;
    if (distance < nearestDistance) nearest = &size, nearestDistance = distance;
  }
  config_.width = nearest->width;
  config_.height = nearest->height;
  // The painter keeps its own copy of the size, so it has to be told whenever config_ changes, or
  // pictures would not match the reported format.
  painter_.SetSize(config_.width, config_.height);
}

// The rate after S_PARM with 0/0 (and, on a UVC camera, after S_FMT): the current size's first
// offered rate, or the configured one.
std::uint32_t TestCameraDevice::DefaultFps() const {
  if (const std::vector<int>* rates = OfferedRates()) return std::uint32_t(rates->front());
  return std::uint32_t(std::clamp(config_.fps, 1, int(kFastestFps)));
}

// Does nothing when any rate is allowed; SetParameters handles that case itself. An interval with
// a 0 in either part settles on the default rate.
void TestCameraDevice::SettleOnNearestRate(v4l2_fract asked) {
  const std::vector<int>* rates = OfferedRates();
  if (!rates) return;
  int nearest = int(DefaultFps());
  if (asked.numerator != 0 && asked.denominator != 0) {
    // Compares durations, not rates, which can choose differently. With 30 and 15 offered, 22
    // frames a second is nearer 15 as a rate, but its 0.0455 s is nearer 0.0333 s than 0.0667 s,
    // so 30 is taken.
    const double seconds = double(asked.numerator) / asked.denominator;
    for (int fps : *rates)
      if (std::abs(1.0 / fps - seconds) < std::abs(1.0 / nearest - seconds)) nearest = fps;
  }
  intervalNumerator_ = 1;
  intervalDenominator_ = std::uint32_t(nearest);
}

int TestCameraDevice::EnumerateFrameSizes(Lock&, int, void* argument) {
  auto& enumeration = *static_cast<v4l2_frmsizeenum*>(argument);
  if (!Contains(config_.formats, enumeration.pixel_format)) return Fail(EINVAL);
  const TestCameraFormatSizes* offered = OfferedSizes(enumeration.pixel_format);
  const std::size_t count = offered ? offered->sizes.size() : 1;
  // EINVAL past the last size is how a caller learns that the list has ended.
  if (enumeration.index >= count) return Fail(EINVAL);
  const std::uint32_t index = enumeration.index, fourcc = enumeration.pixel_format;
  enumeration = {};
  enumeration.index = index;
  enumeration.pixel_format = fourcc;
  enumeration.type = V4L2_FRMSIZE_TYPE_DISCRETE;
  enumeration.discrete.width = std::uint32_t(offered ? offered->sizes[index].width : config_.width);
  enumeration.discrete.height = std::uint32_t(offered ? offered->sizes[index].height : config_.height);
  return 0;
}

int TestCameraDevice::EnumerateFrameIntervals(Lock&, int, void* argument) {
  auto& enumeration = *static_cast<v4l2_frmivalenum*>(argument);
  if (!Contains(config_.formats, enumeration.pixel_format)) return Fail(EINVAL);
  const std::uint32_t index = enumeration.index, fourcc = enumeration.pixel_format;
  const std::uint32_t width = enumeration.width, height = enumeration.height;
  const std::vector<int>* rates = nullptr;
  // The format asked about need not be the current one. With listed sizes, the width and height
  // must match one exactly, and each index is one rate; a listed size without rates ends the
  // enumeration at once.
  if (const TestCameraFormatSizes* offered = OfferedSizes(fourcc)) {
    const auto size = std::find_if(offered->sizes.begin(), offered->sizes.end(), [&](const TestCameraFrameSize& s) {
      return std::uint32_t(s.width) == width && std::uint32_t(s.height) == height;
    });
    if (size == offered->sizes.end() || index >= size->fps.size()) return Fail(EINVAL);
    rates = &size->fps;
  } else if (width != std::uint32_t(config_.width) || height != std::uint32_t(config_.height) || index > 0) {
    return Fail(EINVAL);
  }
  enumeration = {};
  enumeration.index = index;
  enumeration.pixel_format = fourcc;
  enumeration.width = width;
  enumeration.height = height;
  if (rates) {
    enumeration.type = V4L2_FRMIVAL_TYPE_DISCRETE;
    enumeration.discrete = {1, std::uint32_t((*rates)[index])};
  } else {
    enumeration.type = V4L2_FRMIVAL_TYPE_CONTINUOUS;
    // These are intervals, so the minimum is the fastest rate: from 1/120 s up to 1 s.
    enumeration.stepwise.min = {1, kFastestFps};
    enumeration.stepwise.max = {1, 1};
    enumeration.stepwise.step = {1, 1};
  }
  return 0;
}

// ---- frame interval ------------------------------------------------------------------------------
int TestCameraDevice::GetParameters(Lock&, int, void* argument) {
  auto& parameters = *static_cast<v4l2_streamparm*>(argument);
  if (parameters.type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return Fail(EINVAL);
  parameters = {};
  parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  parameters.parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
  // When skipped, the cleared structure leaves the interval at 0/0.
  if (!config_.frameIntervalUnknown) parameters.parm.capture.timeperframe = {intervalNumerator_, intervalDenominator_};
  return 0;
}

int TestCameraDevice::SetParameters(Lock& lock, int fd, void* argument) {
  auto& parameters = *static_cast<v4l2_streamparm*>(argument);
  if (parameters.type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return Fail(EINVAL);
  // The interval must hold for a whole stream: CatchUp and NextFrameTime multiply it from the
  // start of the stream, so a change midway would move the due time of every frame.
  if (OwnedByOther(fd) || streaming_) return Fail(EBUSY);
  // Saved because GetParameters clears the structure it fills.
  const v4l2_fract asked = parameters.parm.capture.timeperframe;
  if (config_.frameIntervalFixed) {
    GetParameters(lock, fd, argument);
    parameters.parm.capture.timeperframe = asked;  // claims success, changes nothing
    return 0;
  }
  if (OfferedRates()) {
    SettleOnNearestRate(asked);
  } else if (asked.numerator == 0 || asked.denominator == 0) {
    intervalNumerator_ = 1;
    intervalDenominator_ = DefaultFps();
  } else {
    // Keep the interval between 1/120 s and 1 s, as a camera offers a range of rates.
    intervalNumerator_ = asked.numerator;
    intervalDenominator_ = asked.denominator;
    // Cross-multiplied in 64 bits, so nothing is rounded or overflows: for 1/240 s, 1 * 120 is
    // below 240 and the interval becomes 1/120 s. The test after it turns 2/1 into 1/1.
    if (std::uint64_t(asked.numerator) * kFastestFps < asked.denominator)
      intervalNumerator_ = 1, intervalDenominator_ = kFastestFps;
    if (asked.numerator > asked.denominator) intervalNumerator_ = 1, intervalDenominator_ = 1;
  }
  // Tells the caller the interval settled on, which may differ from the one asked for.
  return GetParameters(lock, fd, argument);
}

// Gives 33333333 ns for 1/30 s, the fraction dropped. The denominator is never 0, as SetParameters
// replaces such a request with the default.
TestCameraDevice::Clock::duration TestCameraDevice::FrameInterval() const {
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::nanoseconds(std::int64_t(1000000000.0 * intervalNumerator_ / intervalDenominator_)));
}

// How far apart frames really come: the set interval, unless the light is too low for it (an
// exposure longer than the interval), which the camera does not report.
TestCameraDevice::Clock::duration TestCameraDevice::DeliveryInterval() const {
  // Also keeps the division below away from 0. A setting of 10 spaces frames 100 ms apart, however
  // short the set interval.
  if (config_.lowLightFps == 0) return FrameInterval();
  return std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / config_.lowLightFps;
}

// ---- controls -----------------------------------------------------------------------------------------
TestCameraDevice::Control* TestCameraDevice::FindControl(std::uint32_t id) {
  // The pointer leads into controls_, which is not added to once the constructor is done.
  for (Control& control : controls_)
    if (control.id == id) return &control;
  return nullptr;
}

int TestCameraDevice::QueryControl(Lock&, int, void* argument) {
  auto& query = *static_cast<v4l2_queryctrl*>(argument);
  // Strips the enumeration flags to leave the bare id. With NEXT_CTRL the answer is the first
  // control above that id, so a caller starts from 0, passes back each id it receives and stops at
  // EINVAL.
  const std::uint32_t id = query.id & ~(V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND);
  const Control* found = nullptr;
  if (query.id & V4L2_CTRL_FLAG_NEXT_CTRL) {
    for (const Control& control : controls_)  // kept in ascending id order
      if (control.id > id) {
        found = &control;
        break;
      }
  } else {
    found = FindControl(id);
  }
  if (!found) return Fail(EINVAL);
  query = {};
  query.id = found->id;
  query.type = V4L2_CTRL_TYPE_INTEGER;
  std::strncpy(reinterpret_cast<char*>(query.name), found->name, sizeof query.name - 1);
  query.minimum = found->minimum;
  query.maximum = found->maximum;
  query.step = found->step;
  query.default_value = found->defaultValue;
  query.flags = V4L2_CTRL_FLAG_SLIDER;
  return 0;
}

int TestCameraDevice::GetControl(Lock&, int, void* argument) {
  auto& request = *static_cast<v4l2_control*>(argument);
  const Control* control = FindControl(request.id);
  if (!control) return Fail(EINVAL);
  request.value = control->value;
  return 0;
}

int TestCameraDevice::SetControl(Lock&, int, void* argument) {
  auto& request = *static_cast<v4l2_control*>(argument);
  Control* control = FindControl(request.id);
  if (!control) return Fail(EINVAL);
  // With clampControls a value out of range passes this test and is pulled to the nearest limit
  // below.
  if (!config_.clampControls && (request.value < control->minimum || request.value > control->maximum))
    return Fail(ERANGE);
  std::int32_t value = std::clamp(request.value, control->minimum, control->maximum);
  // Steps of 0 and 1 both skip the rounding, so a control that reports step 0 never leads to a
  // division by zero.
  if (control->step > 1)
    value = control->minimum + (value - control->minimum + control->step / 2) / control->step * control->step;
  control->value = std::min(value, control->maximum);
  // The caller reads back the value that took effect.
  request.value = control->value;
  return 0;
}

// ---- buffers and streaming ---------------------------------------------------------------------------
void TestCameraDevice::FillBuffer(std::size_t index, v4l2_buffer& out) const {
  const Buffer& buffer = buffers_[index];
  // Callers often pass the index from this very structure; it arrives by value, so clearing the
  // structure does not lose it.
  out = {};
  out.index = std::uint32_t(index);
  out.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  out.memory = V4L2_MEMORY_MMAP;
  out.m.offset = buffer.offset;
  out.length = buffer.length;
  out.bytesused = buffer.bytesUsed;
  out.field = V4L2_FIELD_NONE;
  out.sequence = std::uint32_t(buffer.sequence);
  out.timestamp = buffer.timestamp;
  out.flags = buffer.flags | V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
  // Looks at live mappings by address, so the flag goes away after the last Munmap.
  if (mappings_.count(buffer.memory->address)) out.flags |= V4L2_BUF_FLAG_MAPPED;
  if (buffer.state == Buffer::State::Queued) out.flags |= V4L2_BUF_FLAG_QUEUED;
  if (buffer.state == Buffer::State::Done) out.flags |= V4L2_BUF_FLAG_DONE;
}

int TestCameraDevice::RequestBuffers(Lock&, int fd, void* argument) {
  auto& request = *static_cast<v4l2_requestbuffers*>(argument);
  if (request.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || request.memory != V4L2_MEMORY_MMAP) return Fail(EINVAL);
  // Like the kernel's buffer queues: memory still mapped outlives REQBUFS(0) (see BufferMemory).
  request.capabilities = V4L2_BUF_CAP_SUPPORTS_MMAP | V4L2_BUF_CAP_SUPPORTS_ORPHANED_BUFS;
  // Even a count of 0 is refused while streaming, so the stream has to be stopped before its
  // buffers can be released.
  if (OwnedByOther(fd) || streaming_) return Fail(EBUSY);
  // Comes before the simulated busy fault, so a release succeeds even on a camera set to refuse
  // requests.
  if (request.count == 0) {
    FreeBuffers();
    return 0;
  }
  if (config_.busy == TestCameraConfig::Busy::AtRequestBuffers) return Fail(EBUSY);
  // A repeated request replaces the old set. It also gives up ownership, which is taken again only
  // once every allocation has worked.
  FreeBuffers();
  const std::uint32_t length = ImageSize(pixelFormat_, config_.width, config_.height);
  request.count = std::clamp(request.count, kMinBuffers, kMaxBuffers);
  for (std::uint32_t i = 0; i < request.count; ++i) {
    Buffer buffer;
    buffer.memory = std::make_shared<BufferMemory>(length);
    if (buffer.memory->address == MAP_FAILED) {
      FreeBuffers();
      return Fail(ENOMEM);
    }
    buffer.length = length;
    // Page-rounded spacing makes each offset unique and page-aligned, as mmap expects: with
    // 4096-byte pages, a length of 5000 gives 0, 8192 and 16384.
    buffer.offset = std::uint32_t(i * PageRounded(length));
    buffers_.push_back(std::move(buffer));
  }
  owner_ = fd;
  return 0;
}

// queued_ and done_ hold indices into buffers_, so the three are cleared together. Memory still
// mapped lives on through mappings_.
void TestCameraDevice::FreeBuffers() {
  buffers_.clear();
  queued_.clear();
  done_.clear();
  owner_ = -1;
}

// Any open descriptor may ask, not just the owner, since nothing changes.
int TestCameraDevice::QueryBuffer(Lock&, int, void* argument) {
  auto& buffer = *static_cast<v4l2_buffer*>(argument);
  if (buffer.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || buffer.index >= buffers_.size()) return Fail(EINVAL);
  FillBuffer(buffer.index, buffer);
  return 0;
}

int TestCameraDevice::QueueBuffer(Lock&, int fd, void* argument) {
  auto& buffer = *static_cast<v4l2_buffer*>(argument);
  if (OwnedByOther(fd)) return Fail(EBUSY);
  // Only a buffer held by the user may be queued, so an index is never in the queues twice.
  if (buffer.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || buffer.memory != V4L2_MEMORY_MMAP ||
      buffer.index >= buffers_.size() || buffers_[buffer.index].state != Buffer::State::WithUser)
    return Fail(EINVAL);
  CatchUp(Clock::now());  // frames due before this buffer arrived could not use it
  buffers_[buffer.index].state = Buffer::State::Queued;
  queued_.push_back(buffer.index);
  FillBuffer(buffer.index, buffer);
  // A waiting Poll or DequeueBuffer may have had no frame to expect because nothing was queued; it
  // has to work out its wake time again.
  changed_.notify_all();
  return 0;
}

int TestCameraDevice::DequeueBuffer(Lock& lock, int fd, void* argument) {
  auto& buffer = *static_cast<v4l2_buffer*>(argument);
  if (OwnedByOther(fd)) return Fail(EBUSY);
  if (buffer.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || buffer.memory != V4L2_MEMORY_MMAP) return Fail(EINVAL);
  // Each wait releases the mutex, so another thread may meanwhile have stopped the stream, closed
  // the descriptor or taken the last frame. All conditions are therefore tested again on every
  // pass.
  for (;;) {
    if (vanished_) return Fail(ENODEV);
    if (!streaming_) return Fail(EINVAL);
    CatchUp(Clock::now());
    if (!done_.empty()) break;
    if (files_.at(fd) & O_NONBLOCK) return Fail(EAGAIN);
    const auto wake = NextFrameTime();
    if (wake == Clock::time_point::max()) changed_.wait(lock);
    else changed_.wait_until(lock, wake);
    // Also protects files_.at above, which would throw for a descriptor closed during the wait.
    if (!files_.count(fd)) return Fail(EBADF);
  }
  const std::size_t index = done_.front();
  done_.pop_front();
  buffers_[index].state = Buffer::State::WithUser;
  FillBuffer(index, buffer);
  ++dequeuedTotal_;
  // The frame that reaches the limit is still delivered. With a limit of 3 the third call succeeds
  // and the fourth returns ENODEV; the count runs on across streams.
  if (config_.vanishAfterFrames && dequeuedTotal_ >= *config_.vanishAfterFrames) {
    vanished_ = true;  // the cable is pulled: this frame was the last
    changed_.notify_all();
  }
  return 0;
}

int TestCameraDevice::StreamOn(Lock&, int fd, void* argument) {
  if (*static_cast<int*>(argument) != V4L2_BUF_TYPE_VIDEO_CAPTURE) return Fail(EINVAL);
  if (OwnedByOther(fd)) return Fail(EBUSY);
  if (buffers_.empty()) return Fail(EINVAL);
  // Starting twice succeeds without resetting the clock or the sequence numbers.
  if (streaming_) return 0;
  if (config_.noBandwidth) return Fail(ENOSPC);
  streaming_ = true;
  // All due times and timestamps count from here. Buffers queued before this call stay queued and
  // take the first frames.
  streamStart_ = Clock::now();
  nextSequence_ = 0;
  capturedThisStream_ = 0;
  changed_.notify_all();
  return 0;
}

int TestCameraDevice::StreamOff(Lock&, int fd, void* argument) {
  if (*static_cast<int*>(argument) != V4L2_BUF_TYPE_VIDEO_CAPTURE) return Fail(EINVAL);
  if (OwnedByOther(fd)) return Fail(EBUSY);
  StopStreaming();
  // A DequeueBuffer blocked in another thread wakes, finds the stream stopped and returns EINVAL.
  changed_.notify_all();
  return 0;
}

// Hands every buffer back to the user and drops finished frames nobody fetched. The buffers and
// their owner remain, so a new stream needs them queued again but not requested again.
void TestCameraDevice::StopStreaming() {
  streaming_ = false;
  for (Buffer& buffer : buffers_) buffer.state = Buffer::State::WithUser;
  queued_.clear();
  done_.clear();
}

// Frames are due at absolute times from STREAMON, the first one at STREAMON itself: the simulated
// sensor has a picture ready, so a window shows it at once instead of a frame interval later.
// Every due frame takes the oldest queued buffer; when none is queued, the frame is lost and its
// sequence number skipped, as on a real camera.
void TestCameraDevice::CatchUp(Clock::time_point now) {
  if (!streaming_ || vanished_ || now < streamStart_) return;
  // Frame 0 is due at the start, hence the 1 added: at 250 ms with frames 100 ms apart, 250 / 100
  // gives 2 and three frames are due, 0 to 2.
  const std::uint64_t due = std::uint64_t((now - streamStart_) / DeliveryInterval()) + 1;
  while (nextSequence_ < due && !queued_.empty()) {
    // A stalled stream leaves its buffers queued, so the user sees them as accepted but never
    // filled.
    if (config_.stallAfterFrames && capturedThisStream_ >= *config_.stallAfterFrames) break;
    const std::size_t index = queued_.front();
    queued_.pop_front();
    // Runs before capturedThisStream_ is raised, because Capture uses that count to tell whether
    // this frame is still a dark one.
    Capture(buffers_[index], nextSequence_++);
    buffers_[index].state = Buffer::State::Done;
    done_.push_back(index);
    ++capturedThisStream_;
  }
  // Skips the numbers of lost frames. If three were due and one buffer was queued, it got number 0
  // and the next frame is number 3.
  nextSequence_ = std::max(nextSequence_, due);
}

void TestCameraDevice::Capture(Buffer& buffer, std::uint64_t sequence) {
  // A camera without one of these controls films at that control's default.
  const Control* brightness = FindControl(V4L2_CID_BRIGHTNESS);
  const Control* contrast = FindControl(V4L2_CID_CONTRAST);
  painter_.SetControls(brightness ? brightness->value : test_pattern::kBrightnessDefault,
                       contrast ? contrast->value : test_pattern::kContrastDefault);
  // Counts frames that reached a buffer, so lost ones do not use up the dark period.
  painter_.SetDark(capturedThisStream_ < config_.darkFramesAfterStreamOn);
  const std::uint32_t stride = BytesPerLine(pixelFormat_, config_.width);
  buffer.bytesUsed = std::uint32_t(painter_.Paint(sequence, pixelFormat_, int(stride),
                                                  static_cast<std::uint8_t*>(buffer.memory->address), buffer.length));
  buffer.sequence = sequence;
  // The moment the frame was due, not the moment it was painted, so timestamps keep their spacing
  // even when the caller comes late.
  buffer.timestamp = ToTimeval(streamStart_ + DeliveryInterval() * std::int64_t(sequence));
  buffer.flags = 0;
  // Counts from 1, so a fault on every third frame hits sequence numbers 2, 5 and 8. Lost frames
  // count too.
  const std::uint64_t position = sequence + 1;
  if (config_.errorFrameEvery && position % config_.errorFrameEvery == 0) buffer.flags |= V4L2_BUF_FLAG_ERROR;
  // A raw frame loses half its bytes. An MJPEG frame becomes empty, which makes ImitateMjpegHabits
  // leave it alone.
  if (config_.shortFrameEvery && position % config_.shortFrameEvery == 0)
    buffer.bytesUsed = pixelFormat_ == V4L2_PIX_FMT_MJPEG ? 0 : buffer.bytesUsed / 2;
  ImitateMjpegHabits(buffer, position);
}

// What UVC cameras do to their MJPEG frames: many leave the Huffman tables out (the decoder is to
// use the standard ones), and a frame cut off by a lost USB packet arrives without an error flag.
void TestCameraDevice::ImitateMjpegHabits(Buffer& buffer, std::uint64_t position) const {
  if (pixelFormat_ != V4L2_PIX_FMT_MJPEG || buffer.bytesUsed == 0) return;
  auto* jpeg = static_cast<std::uint8_t*>(buffer.memory->address);
  // Removing the tables shortens the data, so it has to come before the search for where the scan
  // starts.
  if (config_.mjpegWithoutHuffmanTables)
    buffer.bytesUsed = std::uint32_t(test_pattern::RemoveHuffmanTables(jpeg, buffer.bytesUsed));
  if (config_.truncatedMjpegEvery && position % config_.truncatedMjpegEvery == 0) {
    // A scan starting at byte 600 of 10600 leaves 600 + 5000 = 5600 bytes. If no scan start is
    // found, the whole length stands in for it and nothing is cut.
    const std::size_t scan = jpeg::ScanStart(std::span(jpeg, buffer.bytesUsed)).value_or(buffer.bytesUsed);
    buffer.bytesUsed = std::uint32_t(scan + (buffer.bytesUsed - scan) / 2);  // headers whole, half the picture
  }
}

// The maximum means that no frame will come by itself and only a notification can change that.
// Right after CatchUp the time returned is later than the `now` it was given, so the waiting loops
// sleep instead of spinning.
TestCameraDevice::Clock::time_point TestCameraDevice::NextFrameTime() const {
  if (!streaming_ || vanished_ || queued_.empty()) return Clock::time_point::max();
  if (config_.stallAfterFrames && capturedThisStream_ >= *config_.stallAfterFrames) return Clock::time_point::max();
  return streamStart_ + DeliveryInterval() * std::int64_t(nextSequence_);
}

}  // namespace dshow
