// The error texts behind AMGetErrorTextW and the media type helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "errors.h"
#include "internal_interfaces.h"
#include "mediatype.h"

namespace {

// Builds the string from the length AMGetErrorTextW reports, not from the terminator, so a wrong
// count shows up as wrong text in the tests that compare it. A zero length becomes an empty string
// without reading the buffer, which is not initialised here.
std::wstring TextOf(HRESULT hr) {
  WCHAR buffer[160];
  const DWORD length = AMGetErrorTextW(hr, buffer, 160);
  return length ? std::wstring(buffer, length) : std::wstring();
}

TEST(ErrorTexts, EveryCodeTheLayersReturnHasText) {
  const HRESULT codes[] = {S_FALSE,
                           VFW_S_STATE_INTERMEDIATE,
                           VFW_S_CANT_CUE,
                           VFW_S_NOPREVIEWPIN,
                           VFW_E_NOT_CONNECTED,
                           VFW_E_NOT_FOUND,
                           VFW_E_CANNOT_CONNECT,
                           VFW_E_CANNOT_RENDER,
                           VFW_E_ALREADY_CONNECTED,
                           VFW_E_NOT_STOPPED,
                           VFW_E_WRONG_STATE,
                           VFW_E_TYPE_NOT_ACCEPTED,
                           VFW_E_NO_CAPTURE_HARDWARE,
                           VFW_E_DUPLICATE_NAME,
                           VFW_E_NOT_IN_GRAPH,
                           VFW_E_INVALID_MEDIA_TYPE,
                           E_FAIL,
                           E_OUTOFMEMORY,
                           E_INVALIDARG,
                           E_POINTER,
                           E_NOINTERFACE,
                           E_NOTIMPL,
                           E_UNEXPECTED,
                           REGDB_E_CLASSNOTREG,
                           dshow::E_CAMERA_IN_USE,
                           dshow::E_CAMERA_BANDWIDTH,
                           dshow::E_CAMERA_UNPLUGGED,
                           dshow::E_CAMERA_FORMAT,
                           dshow::E_CAMERA_IO,
                           dshow::E_CAMERA_STALLED,
                           dshow::E_CAMERA_UNEXPECTED,
                           dshow::E_PROP_ID_UNSUPPORTED};
  for (const HRESULT hr : codes) {
    // Names the failing code in the output, since the expectations below only show the text.
    SCOPED_TRACE(hr);
    const std::wstring text = TextOf(hr);
    EXPECT_FALSE(text.empty());
    // The engine appends "." itself.
    EXPECT_NE(text.back(), L'.');
  }
}

// Walks the table itself instead of asking through AMGetErrorTextW, so a second entry for a code
// is seen even if a lookup would only ever return one of them.
TEST(ErrorTexts, NoCodeIsListedTwiceAndNoTextIsTooLongForTheEngine) {
  std::set<HRESULT> seen;
  for (const auto& entry : dshow::ErrorTexts()) {
    // insert() reports false in second when the code is already in the set, which is how a
    // duplicate is caught.
    EXPECT_TRUE(seen.insert(entry.code).second) << std::hex << entry.code;
    // Strictly less than 160: the longest text allowed is 159 characters, which leaves one place
    // for the terminator in a 160-character buffer.
    EXPECT_LT(std::wcslen(entry.text), 160u) << std::hex << entry.code;
  }
}

// S_FALSE is a success code, yet it has a text of its own here, so a lookup must not skip codes
// merely because SUCCEEDED holds for them.
TEST(ErrorTexts, SFalseReadsAsNoDeviceAfterTheEnginesText) {
  EXPECT_EQ(TextOf(S_FALSE), L"No device of this kind is attached");
}

TEST(ErrorTexts, TheCameraFailuresSayWhatHappened) {
  // Only a telling fragment is looked for, so the wording around it can change without breaking
  // the test. The match is case-sensitive.
  EXPECT_NE(TextOf(dshow::E_CAMERA_IN_USE).find(L"in use"), std::wstring::npos);
  EXPECT_NE(TextOf(dshow::E_CAMERA_BANDWIDTH).find(L"bandwidth"), std::wstring::npos);
  EXPECT_NE(TextOf(dshow::E_CAMERA_UNPLUGGED).find(L"unplugged"), std::wstring::npos);
  EXPECT_NE(TextOf(dshow::E_CAMERA_IO).find(L"input/output"), std::wstring::npos);
  EXPECT_NE(TextOf(dshow::E_CAMERA_STALLED).find(L"stopped sending"), std::wstring::npos);
  EXPECT_NE(TextOf(dshow::E_CAMERA_UNEXPECTED).find(L"unexpected"), std::wstring::npos);
}

// A user reading the box can tell the camera's failures apart.
TEST(ErrorTexts, EachCameraFailureHasATextOfItsOwn) {
  // Codes whose texts are equal collide in the set. Two codes with no text would collide too, both
  // being empty strings.
  std::set<std::wstring> texts;
  for (const HRESULT hr :
       {dshow::E_CAMERA_IN_USE, dshow::E_CAMERA_BANDWIDTH, dshow::E_CAMERA_UNPLUGGED, dshow::E_CAMERA_FORMAT,
        dshow::E_CAMERA_IO, dshow::E_CAMERA_STALLED, dshow::E_CAMERA_UNEXPECTED})
    EXPECT_TRUE(texts.insert(TextOf(hr)).second) << std::hex << hr;
}

// Covers success codes as well as failures. The buffer is filled with a marker first, so that even
// a lone terminator written for an unknown code would be noticed.
TEST(ErrorTexts, UnknownCodeGivesZeroAndLeavesTheBufferAlone) {
  for (const HRESULT hr : {S_OK, HRESULT(2), HRESULT(0x80041234), HRESULT(0x8007001F)}) {
    WCHAR buffer[8];
    std::wmemset(buffer, L'#', 8);
    EXPECT_EQ(AMGetErrorTextW(hr, buffer, 8), 0u) << std::hex << hr;
    // The length is given explicitly because the untouched buffer holds no terminator to stop at.
    EXPECT_EQ(std::wstring(buffer, 8), std::wstring(8, L'#'));
  }
}

TEST(ErrorTexts, ShortBufferIsCutAndTerminated) {
  const std::wstring full = TextOf(E_OUTOFMEMORY);
  // With five characters or fewer the text would fit into the six places offered below and nothing
  // would be cut.
  ASSERT_GT(full.size(), 5u);
  WCHAR buffer[8];
  std::wmemset(buffer, L'#', 8);
  // Six places hold five characters and the terminator, and the returned count leaves the
  // terminator out: 5, not 6.
  EXPECT_EQ(AMGetErrorTextW(E_OUTOFMEMORY, buffer, 6), 5u);
  // This constructor reads up to the terminator, so equality also proves that buffer[5] holds it.
  EXPECT_EQ(std::wstring(buffer), full.substr(0, 5));
  EXPECT_EQ(buffer[6], L'#');  // nothing written past the given length
}

TEST(ErrorTexts, NoRoomGivesZero) {
  // The buffer has a real element while the length passed is 0, so a terminator written regardless
  // of the length would overwrite the marker.
  WCHAR buffer[1] = {L'#'};
  EXPECT_EQ(AMGetErrorTextW(E_FAIL, buffer, 0), 0u);
  EXPECT_EQ(buffer[0], L'#');
  EXPECT_EQ(AMGetErrorTextW(E_FAIL, nullptr, 10), 0u);
}

TEST(MediaTypes, DeleteMediaTypeFreesFormatAndRecordAndToleratesNull) {
  // Both the record and its format block come from CoTaskMemAlloc because DeleteMediaType releases
  // both with the matching CoTaskMemFree; a record on the stack must not be passed to it.
  auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  *type = AM_MEDIA_TYPE{};
  type->cbFormat = sizeof(VIDEOINFOHEADER);
  type->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(type->cbFormat));
  DeleteMediaType(type);  // the sanitizer build checks nothing leaks or is freed twice
  DeleteMediaType(nullptr);
}

TEST(MediaTypes, CopyIsDeepAndFreeMediaTypeEmptiesTheRecord) {
  dshow::MediaType original;
  {
    // The source and its format block live on the stack and end with this scope. What is read from
    // the original afterwards is valid only if it made its own copy of the block.
    AM_MEDIA_TYPE source{};
    source.majortype = MEDIATYPE_Video;
    source.subtype = MEDIASUBTYPE_NV12;
    VIDEOINFOHEADER info{};
    info.AvgTimePerFrame = 400000;
    source.formattype = FORMAT_VideoInfo;
    source.cbFormat = sizeof info;
    source.pbFormat = reinterpret_cast<BYTE*>(&info);
    original = dshow::MediaType(source);
  }
  AM_MEDIA_TYPE copy{};
  ASSERT_EQ(original.CopyTo(&copy), S_OK);
  // Fatal on purpose: if both shared one block, FreeMediaType below would free memory that the
  // original still owns.
  ASSERT_NE(copy.pbFormat, original.get().pbFormat);
  EXPECT_EQ(copy.subtype, MEDIASUBTYPE_NV12);
  EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER*>(copy.pbFormat)->AvgTimePerFrame, 400000);
  // Frees the format block only and resets the fields that describe it. The record itself stays,
  // which is why it may be on the stack here, unlike with DeleteMediaType.
  FreeMediaType(copy);
  EXPECT_EQ(copy.pbFormat, nullptr);
  EXPECT_EQ(copy.cbFormat, 0u);
}

}  // namespace
