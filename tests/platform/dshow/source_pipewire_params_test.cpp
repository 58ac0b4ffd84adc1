// What a PipeWire node's params become: EnumFormat params as the formats, sizes and frame
// intervals the camera enumerates, PropInfo and Props params as its picture controls. The params
// are built as nodes send them: GStreamer's fixed caps, the V4L2 plugin's one param per size
// with a rate list, converters' format lists with a size range, DMA-BUF offers with a modifier.
#include <gtest/gtest.h>

#include <spa/param/format.h>
#include <spa/param/props.h>
#include <spa/param/video/raw.h>
#include <spa/pod/builder.h>

#include <cctype>
#include <cstdint>
#include <optional>
#include <tuple>
#include <string>
#include <vector>

#include "pipewire/pipewire_params.h"

namespace dshow {
namespace {

// One EnumFormat param, built property by property.
class FormatParam {
 public:
  // The object opened here stays open until Done closes it, so whatever the methods add in between
  // becomes a property of this one param. The 0 that ends each spa_pod_builder_add call is the end
  // mark of its variable argument list.
  FormatParam(std::uint32_t mediaType, std::uint32_t subtype) {
    spa_pod_builder_push_object(&builder_, &frame_, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
    spa_pod_builder_add(&builder_, SPA_FORMAT_mediaType, SPA_POD_Id(mediaType), SPA_FORMAT_mediaSubtype,
                        SPA_POD_Id(subtype), 0);
  }
  FormatParam& Format(std::uint32_t format) {
    spa_pod_builder_add(&builder_, SPA_FORMAT_VIDEO_format, SPA_POD_Id(format), 0);
    return *this;
  }
  // An enum's first value is its default; the alternatives follow.
  FormatParam& Formats(std::vector<std::uint32_t> formats) {
    // The choice is built by hand because the number of values is known only at run time. The
    // order is fixed: property key, then the choice, then its values, then the pop that closes the
    // choice and completes its size. Without that pop, later properties would land inside the
    // choice.
    spa_pod_frame choice{};
    spa_pod_builder_prop(&builder_, SPA_FORMAT_VIDEO_format, 0);
    spa_pod_builder_push_choice(&builder_, &choice, SPA_CHOICE_Enum, 0);
    for (std::uint32_t format : formats) spa_pod_builder_id(&builder_, format);
    spa_pod_builder_pop(&builder_, &choice);
    return *this;
  }
  FormatParam& Size(std::uint32_t width, std::uint32_t height) {
    // The macro takes a pointer, but the builder copies the rectangle into its buffer during the
    // call, so a local is enough.
    const spa_rectangle size{width, height};
    spa_pod_builder_add(&builder_, SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size), 0);
    return *this;
  }
  // A range choice holds the default first, then the minimum and the maximum, which is the order
  // of the parameters here.
  FormatParam& SizeRange(spa_rectangle preferred, spa_rectangle minimum, spa_rectangle maximum) {
    spa_pod_builder_add(&builder_, SPA_FORMAT_VIDEO_size,
                        SPA_POD_CHOICE_RANGE_Rectangle(&preferred, &minimum, &maximum), 0);
    return *this;
  }
  // Whole frames per second as a fraction: 15 is sent as 15/1. Passing 0 sends 0/1, which stands
  // for a variable rate.
  FormatParam& Rate(std::uint32_t fps) {
    const spa_fraction rate{fps, 1};
    spa_pod_builder_add(&builder_, SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate), 0);
    return *this;
  }
  // Built like the format list, so the first rate is the default. A sender that repeats its
  // default among the alternatives is written as {30, 30, 15, 5}.
  FormatParam& Rates(std::vector<std::uint32_t> fps) {
    spa_pod_frame choice{};
    spa_pod_builder_prop(&builder_, SPA_FORMAT_VIDEO_framerate, 0);
    spa_pod_builder_push_choice(&builder_, &choice, SPA_CHOICE_Enum, 0);
    for (std::uint32_t rate : fps) spa_pod_builder_fraction(&builder_, rate, 1);
    spa_pod_builder_pop(&builder_, &choice);
    return *this;
  }
  // These are rates, while the modes hold intervals, so the ends swap on reading: 1 to 60 frames
  // per second becomes 1/60 to 1/1 second.
  FormatParam& RateRange(std::uint32_t preferred, std::uint32_t slowest, std::uint32_t fastest) {
    const spa_fraction rate{preferred, 1}, minimum{slowest, 1}, maximum{fastest, 1};
    spa_pod_builder_add(&builder_, SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&rate, &minimum, &maximum),
                        0);
    return *this;
  }
  // A modifier in a format param belongs to a DMA-BUF offer. The case that calls this uses a
  // format, size and rate that are otherwise acceptable, so the modifier is what must empty the
  // result.
  FormatParam& Modifier() {
    spa_pod_builder_add(&builder_, SPA_FORMAT_VIDEO_modifier, SPA_POD_Long(0), 0);
    return *this;
  }
  // Call it once, after the last property. The returned pod lies in room_, so it is valid only
  // while this FormatParam lives.
  const spa_pod* Done() { return static_cast<const spa_pod*>(spa_pod_builder_pop(&builder_, &frame_)); }

 private:
  std::uint8_t room_[2048];
  // The builder points into this object's own room_. A copied FormatParam would go on writing into
  // the first one's buffer, which is why the methods return references and the cases take one.
  spa_pod_builder builder_ = SPA_POD_BUILDER_INIT(room_, sizeof room_);
  spa_pod_frame frame_{};
};

// A range is written "16x16-1920x1080" and takes precedence over the list, which is written
// "640x480,1280x720". A mode with neither gives an empty string.
std::string Sizes(const PipeWireMode& mode) {
  if (mode.sizeRange)
    return std::to_string(mode.sizeRange->min_width) + "x" + std::to_string(mode.sizeRange->min_height) + "-" +
           std::to_string(mode.sizeRange->max_width) + "x" + std::to_string(mode.sizeRange->max_height);
  std::string text;
  for (const auto& size : mode.sizes)
    text += (text.empty() ? "" : ",") + std::to_string(size.width) + "x" + std::to_string(size.height);
  return text;
}

// An interval is the duration of a frame, so the minimum of a range is the fastest rate. With no
// range and no intervals the text is empty, which leaves "YUYV 320x240 " with its trailing space
// in the variable rate case.
std::string Intervals(const PipeWireMode& mode) {
  if (mode.intervalRange)
    return std::to_string(mode.intervalRange->min.numerator) + "/" +
           std::to_string(mode.intervalRange->min.denominator) + "-" +
           std::to_string(mode.intervalRange->max.numerator) + "/" +
           std::to_string(mode.intervalRange->max.denominator);
  std::string text;
  for (const auto& interval : mode.intervals)
    text += (text.empty() ? "" : ",") + std::to_string(interval.numerator) + "/" + std::to_string(interval.denominator);
  return text;
}

// "YUYV 320x240 1/15" for each mode, one after the other.
std::string Describe(const std::vector<PipeWireMode>& modes) {
  std::string text;
  for (const PipeWireMode& mode : modes) {
    // A fourcc keeps its first character in the lowest byte, so shifting by 0, 8, 16 and 24 yields
    // 'Y', 'U', 'Y', 'V' in reading order. The final 0 ends the string.
    const char fourcc[] = {char(mode.fourcc), char(mode.fourcc >> 8), char(mode.fourcc >> 16), char(mode.fourcc >> 24),
                           0};
    text += (text.empty() ? "" : "; ") + std::string(fourcc) + " " + Sizes(mode) + " " + Intervals(mode);
  }
  return text;
}

struct EnumFormatCase {
  const char* name;
  // A function rather than a finished pod, because the pod lives in the buffer of a FormatParam
  // that the test itself creates. The lambdas must stay without captures to convert to this
  // pointer type.
  const spa_pod* (*param)(FormatParam&);
  const char* modes;
};

const EnumFormatCase kEnumFormatCases[] = {
    {"GStreamer's fixed caps",
     [](FormatParam& p) { return p.Format(SPA_VIDEO_FORMAT_YUY2).Size(320, 240).Rate(15).Done(); },
     "YUYV 320x240 1/15"},
    {"a rate list, its default first and again among the alternatives",
     [](FormatParam& p) {
       // Four values go in and three intervals are expected: the default 30 is repeated among the
       // alternatives and must count once.
       return p.Format(SPA_VIDEO_FORMAT_NV12).Size(1280, 720).Rates({30, 30, 15, 5}).Done();
     },
     "NV12 1280x720 1/30,1/15,1/5"},
    {"a format list keeps the formats the table knows, in order",
     [](FormatParam& p) {
       // I420 is both the default and an alternative, so it yields one mode; BGRx is dropped
       // without ending the list. Each format that remains gets the param's size and rate.
       return p.Formats({SPA_VIDEO_FORMAT_I420, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_I420, SPA_VIDEO_FORMAT_RGB})
           .Size(640, 480)
           .Rate(30)
           .Done();
     },
     "YU12 640x480 1/30; RGB3 640x480 1/30"},
    {"a size range and a rate range",
     [](FormatParam& p) {
       return p.Format(SPA_VIDEO_FORMAT_YUY2).SizeRange({640, 480}, {16, 16}, {1920, 1080}).RateRange(30, 1, 60).Done();
     },
     "YUYV 16x16-1920x1080 1/60-1/1"},
    {"greyscale is listed though it cannot be shown",
     [](FormatParam& p) { return p.Format(SPA_VIDEO_FORMAT_GRAY8).Size(640, 360).Rate(15).Done(); },
     "GREY 640x360 1/15"},
    {"a variable rate (0/1) gives no interval",
     [](FormatParam& p) { return p.Format(SPA_VIDEO_FORMAT_YUY2).Size(320, 240).Rate(0).Done(); }, "YUYV 320x240 "},
    {"a format only DMA-BUF carries is left out",
     [](FormatParam& p) { return p.Format(SPA_VIDEO_FORMAT_NV12).Modifier().Size(1920, 1080).Rate(30).Done(); }, ""},
    {"a format the table does not know is left out",
     [](FormatParam& p) { return p.Format(SPA_VIDEO_FORMAT_BGRx).Size(320, 240).Rate(30).Done(); }, ""},
    {"a param without a size is left out", [](FormatParam& p) { return p.Format(SPA_VIDEO_FORMAT_YUY2).Done(); }, ""},
};

class EnumFormatTest : public testing::TestWithParam<EnumFormatCase> {};

TEST_P(EnumFormatTest, BecomesTheModes) {
  // Declared as a local so that its buffer outlives the reading of the pod that the case's
  // function returns.
  FormatParam param(SPA_MEDIA_TYPE_video, SPA_MEDIA_SUBTYPE_raw);
  EXPECT_EQ(GetParam().modes, Describe(ReadEnumFormat(GetParam().param(param))));
}

INSTANTIATE_TEST_SUITE_P(PipeWireParams, EnumFormatTest, testing::ValuesIn(kEnumFormatCases), [](const auto& info) {
  std::string name;
  for (const char* c = info.param.name; *c; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  return name;
});

TEST(PipeWireParams, MotionJpegNamesNoVideoFormat) {
  // For Motion JPEG the media subtype alone decides the fourcc, so the param has no format
  // property and must still be read.
  FormatParam param(SPA_MEDIA_TYPE_video, SPA_MEDIA_SUBTYPE_mjpg);
  EXPECT_EQ("MJPG 1920x1080 1/30", Describe(ReadEnumFormat(param.Size(1920, 1080).Rate(30).Done())));
}

TEST(PipeWireParams, AudioAndBayerAreNoCameraFormats) {
  // The audio param carries a video format and a size that would be accepted in a raw video param,
  // so only the media type can be the reason for the refusal. The Bayer param likewise has a size
  // and differs by its subtype.
  FormatParam audio(SPA_MEDIA_TYPE_audio, SPA_MEDIA_SUBTYPE_raw);
  EXPECT_TRUE(ReadEnumFormat(audio.Format(SPA_VIDEO_FORMAT_YUY2).Size(320, 240).Done()).empty());
  FormatParam bayer(SPA_MEDIA_TYPE_video, SPA_MEDIA_SUBTYPE_bayer);
  EXPECT_TRUE(ReadEnumFormat(bayer.Size(320, 240).Done()).empty());
}

// The V4L2 plugin sends one param per size: the camera sees one format with every size, and at
// each size the rates of that size.
TEST(PipeWireParams, ParamsOfOneFormatAnswerAsOneDriverList) {
  std::vector<PipeWireMode> modes;
  // 640x480 comes twice with another size in between, so merging has to look beyond the previous
  // entry.
  for (auto [width, height, fps] : {std::tuple{640u, 480u, 30u}, {1280u, 720u, 10u}, {640u, 480u, 15u}}) {
    // Each param needs its own builder and buffer, which end with the round. The modes are used
    // after that, so a mode has to own its data and not point into the param.
    FormatParam param(SPA_MEDIA_TYPE_video, SPA_MEDIA_SUBTYPE_raw);
    for (PipeWireMode& mode : ReadEnumFormat(param.Format(SPA_VIDEO_FORMAT_YUY2).Size(width, height).Rate(fps).Done()))
      modes.push_back(mode);
  }
  FormatParam mjpeg(SPA_MEDIA_TYPE_video, SPA_MEDIA_SUBTYPE_mjpg);
  for (PipeWireMode& mode : ReadEnumFormat(mjpeg.Size(1920, 1080).Rate(30).Done())) modes.push_back(mode);

  // Three YUYV modes and one MJPEG mode give two fourccs, in the order of their first appearance.
  EXPECT_EQ((std::vector<std::uint32_t>{V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_MJPEG}), OfferedFourccs(modes));
  const std::vector<v4l2_frmsizeenum> sizes = FrameSizesOf(modes, V4L2_PIX_FMT_YUYV);
  // Three YUYV params leave two sizes, because the second 640x480 adds a rate and not a size. The
  // index counts positions in this merged list, as V4L2 enumeration expects, so 1280x720 has index
  // 1.
  ASSERT_EQ(2u, sizes.size());
  EXPECT_EQ(640u, sizes[0].discrete.width);
  EXPECT_EQ(1280u, sizes[1].discrete.width);
  EXPECT_EQ(1u, sizes[1].index);
  // Only the param for 1280x720 may contribute here: its 10 frames per second appear as 1/10,
  // without the 1/30 and 1/15 of 640x480.
  const std::vector<v4l2_frmivalenum> at720 = FrameIntervalsOf(modes, V4L2_PIX_FMT_YUYV, 1280, 720);
  ASSERT_EQ(1u, at720.size());
  EXPECT_EQ(10u, at720[0].discrete.denominator);
  // 640x480 is offered in YUYV and MJPEG is offered at 1920x1080, but not the two together, so
  // format and size have to match in the same mode.
  EXPECT_TRUE(FrameIntervalsOf(modes, V4L2_PIX_FMT_MJPEG, 640, 480).empty());
  EXPECT_TRUE(FrameSizesOf(modes, V4L2_PIX_FMT_NV12).empty());
}

TEST(PipeWireParams, ASizeRangeIsTheOnlySizeEntry) {
  FormatParam param(SPA_MEDIA_TYPE_video, SPA_MEDIA_SUBTYPE_raw);
  const std::vector<PipeWireMode> modes =
      ReadEnumFormat(param.Format(SPA_VIDEO_FORMAT_NV12).SizeRange({640, 480}, {2, 2}, {4096, 2160}).Done());
  const std::vector<v4l2_frmsizeenum> sizes = FrameSizesOf(modes, V4L2_PIX_FMT_NV12);
  ASSERT_EQ(1u, sizes.size());
  // A continuous range reports its limits through the stepwise member of the V4L2 structure, so
  // that is where the maximum is read.
  EXPECT_EQ(V4L2_FRMSIZE_TYPE_CONTINUOUS, sizes[0].type);
  EXPECT_EQ(4096u, sizes[0].stepwise.max_width);
  ASSERT_EQ(1u, modes.size());
  // Odd numbers such as 333 and 201 pass, as the range has no step. 5000 fails on the width alone,
  // since 480 lies within the limits. The preferred 640x480 is kept beside the range, which by
  // itself could not tell it.
  EXPECT_TRUE(modes[0].Offers(333, 201));
  EXPECT_FALSE(modes[0].Offers(5000, 480));
  EXPECT_EQ(640u, modes[0].defaultSize.width);
}

// ---- picture controls -------------------------------------------------------------------------------------
const spa_pod* PropInfo(spa_pod_builder& builder, std::uint32_t id, bool integer) {
  // The macros take the default first, then minimum, maximum and, for the step form, the step: 32
  // is the default within -64 to 64 in steps of 2. The floating-point form states no step.
  if (integer)
    return static_cast<const spa_pod*>(
        spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_PropInfo, SPA_PARAM_PropInfo, SPA_PROP_INFO_id,
                                   SPA_POD_Id(id), SPA_PROP_INFO_type, SPA_POD_CHOICE_STEP_Int(32, -64, 64, 2)));
  return static_cast<const spa_pod*>(spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_PropInfo, SPA_PARAM_PropInfo,
                                                                SPA_PROP_INFO_id, SPA_POD_Id(id), SPA_PROP_INFO_type,
                                                                SPA_POD_CHOICE_RANGE_Float(0.0f, -1.0f, 1.0f)));
}

TEST(PipeWireParams, IntegerBrightnessAndContrastAreControls) {
  std::uint8_t room[512];
  // One builder serves the three pods of this test. Each is appended after the one before in the
  // same fixed buffer, so all of them have to fit in it together.
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(room, sizeof room);
  const std::optional<PipeWireControl> contrast = ReadPropInfo(PropInfo(builder, SPA_PROP_contrast, true));
  ASSERT_TRUE(contrast);
  EXPECT_EQ(std::uint32_t(V4L2_CID_CONTRAST), contrast->id);
  EXPECT_EQ(-64, contrast->minimum);
  EXPECT_EQ(64, contrast->maximum);
  EXPECT_EQ(2, contrast->step);
  EXPECT_EQ(32, contrast->defaultValue);
  EXPECT_FALSE(contrast->floating);
  // Saturation is refused with an integer and with a floating-point type, so it is the property
  // that rules it out and not its type.
  EXPECT_FALSE(ReadPropInfo(PropInfo(builder, SPA_PROP_saturation, true)));
  EXPECT_FALSE(ReadPropInfo(PropInfo(builder, SPA_PROP_saturation, false)));
}

// libcamera's floating-point properties, in hundredths.
struct FloatControlCase {
  const char* name;
  std::uint32_t spaId;
  std::uint32_t id;
  float defaultValue, minimum, maximum;
  // Without a value the param is built as a plain range, and the control's step is then expected
  // to be 1.
  std::optional<float> step;
  // Its numbers run minimum, maximum, step, default, unlike the case's own default, minimum,
  // maximum. In the contrast case, 1.0, 0.0, 32.0 becomes 0, 3200, 1, 100.
  PipeWireControl expected;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failing case would be printed as raw bytes.
void PrintTo(const FloatControlCase& c, std::ostream* os) { *os << c.name; }

const FloatControlCase kFloatControls[] = {
    {"LibcameraBrightness",
     SPA_PROP_brightness,
     V4L2_CID_BRIGHTNESS,
     0.0f,
     -1.0f,
     1.0f,
     std::nullopt,
     {V4L2_CID_BRIGHTNESS, SPA_PROP_brightness, -100, 100, 1, 0, true}},
    {"LibcameraContrast",
     SPA_PROP_contrast,
     V4L2_CID_CONTRAST,
     1.0f,
     0.0f,
     32.0f,
     std::nullopt,
     {V4L2_CID_CONTRAST, SPA_PROP_contrast, 0, 3200, 1, 100, true}},
    {"RoundedToTheNearest",
     SPA_PROP_brightness,
     V4L2_CID_BRIGHTNESS,
     0.125f,
     -0.504f,
     0.996f,
     std::nullopt,
     {V4L2_CID_BRIGHTNESS, SPA_PROP_brightness, -50, 100, 1, 13, true}},
    {"StepInHundredths",
     SPA_PROP_contrast,
     V4L2_CID_CONTRAST,
     1.0f,
     0.0f,
     2.0f,
     0.25f,
     {V4L2_CID_CONTRAST, SPA_PROP_contrast, 0, 200, 25, 100, true}},
    {"StepBelowAHundredthIsOne",
     SPA_PROP_contrast,
     V4L2_CID_CONTRAST,
     1.0f,
     0.0f,
     2.0f,
     0.001f,
     {V4L2_CID_CONTRAST, SPA_PROP_contrast, 0, 200, 1, 100, true}},
    {"BeyondTheIntegersIsClamped",
     SPA_PROP_brightness,
     V4L2_CID_BRIGHTNESS,
     0.0f,
     -1e30f,
     1e30f,
     std::nullopt,
     {V4L2_CID_BRIGHTNESS, SPA_PROP_brightness, -2147483647, 2147483647, 1, 0, true}},
};

class FloatPropInfo : public testing::TestWithParam<FloatControlCase> {};

TEST_P(FloatPropInfo, IsAControlInHundredths) {
  const FloatControlCase& c = GetParam();
  std::uint8_t room[512];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(room, sizeof room);
  // A step makes it a different kind of choice with a fourth value, so the two forms need separate
  // calls; both return the finished object.
  const auto* param = static_cast<const spa_pod*>(
      c.step ? spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_PropInfo, SPA_PARAM_PropInfo, SPA_PROP_INFO_id,
                                          SPA_POD_Id(c.spaId), SPA_PROP_INFO_type,
                                          SPA_POD_CHOICE_STEP_Float(c.defaultValue, c.minimum, c.maximum, *c.step))
             : spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_PropInfo, SPA_PARAM_PropInfo, SPA_PROP_INFO_id,
                                          SPA_POD_Id(c.spaId), SPA_PROP_INFO_type,
                                          SPA_POD_CHOICE_RANGE_Float(c.defaultValue, c.minimum, c.maximum)));
  const std::optional<PipeWireControl> control = ReadPropInfo(param);
  ASSERT_TRUE(control);
  EXPECT_EQ(c.expected.id, control->id);
  EXPECT_EQ(c.expected.spaId, control->spaId);
  EXPECT_EQ(c.expected.minimum, control->minimum);
  EXPECT_EQ(c.expected.maximum, control->maximum);
  EXPECT_EQ(c.expected.step, control->step);
  EXPECT_EQ(c.expected.defaultValue, control->defaultValue);
  EXPECT_TRUE(control->floating);
}

INSTANTIATE_TEST_SUITE_P(PipeWireParams, FloatPropInfo, testing::ValuesIn(kFloatControls),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PipeWireParams, HundredthsGoBackToTheSameValue) {
  // Many hundredths have no exact float: 0.01 is stored slightly below its value, so cutting off
  // instead of rounding could turn 1 into 0. The list includes negative values and the 3200 that
  // libcamera's contrast reaches.
  for (std::int32_t hundredths : {-100, -37, 0, 1, 99, 100, 3200})
    EXPECT_EQ(hundredths, HundredthsOf(ValueOfHundredths(hundredths))) << hundredths;
  // The round trip alone would also pass if both functions used the same wrong scale; this fixes
  // the scale at 100.
  EXPECT_FLOAT_EQ(0.5f, ValueOfHundredths(50));
}

TEST(PipeWireParams, PropsGiveTheControlsValues) {
  std::uint8_t room[256];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(room, sizeof room);
  // Saturation stands between the two known properties, so the reader has to skip it and go on to
  // contrast.
  const auto* props = static_cast<const spa_pod*>(
      spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_Props, SPA_PARAM_Props, SPA_PROP_brightness, SPA_POD_Int(-7),
                                 SPA_PROP_saturation, SPA_POD_Int(3), SPA_PROP_contrast, SPA_POD_Int(40)));
  // The pairs hold the SPA property id, not the V4L2 control id, and follow the order of the
  // properties in the param.
  const std::vector<std::pair<std::uint32_t, std::int32_t>> expected{{SPA_PROP_brightness, -7},
                                                                     {SPA_PROP_contrast, 40}};
  EXPECT_EQ(expected, ReadProps(props));
}

TEST(PipeWireParams, FloatPropsGiveTheControlsValuesInHundredths) {
  std::uint8_t room[256];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(room, sizeof room);
  const auto* props = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_Props, SPA_PARAM_Props, SPA_PROP_brightness, SPA_POD_Float(-0.25f), SPA_PROP_saturation,
      SPA_POD_Float(0.5f), SPA_PROP_contrast, SPA_POD_Float(1.5f)));
  // ReadProps gets nothing but the param, so the type of each value decides the conversion: a
  // float 1.5 becomes 150, while the integer 40 in the test above stays 40.
  const std::vector<std::pair<std::uint32_t, std::int32_t>> expected{{SPA_PROP_brightness, -25},
                                                                     {SPA_PROP_contrast, 150}};
  EXPECT_EQ(expected, ReadProps(props));
}

}  // namespace
}  // namespace dshow
