// Engine failures: DSException, ThrowIfFailed, the error texts and the "DirectShow error" box.
#include <test_hooks.h>

#include "engine_fixture.h"

namespace {

TEST(ThrowIfFailedTest, SuccessCodesPassAndFailuresThrowTheCodeWithTheText) {
  // S_FALSE and VFW_S_STATE_INTERMEDIATE are successes that are not zero, so a throw decided by hr
  // != S_OK instead of by FAILED would break this line.
  for (HRESULT success : {S_OK, S_FALSE, VFW_S_STATE_INTERMEDIATE}) EXPECT_NO_THROW(ThrowIfFailed(success, L"x"));

  const DSException e = ThrownException([] { ThrowIfFailed(E_FAIL, L"Can't add the source filter"); });
  EXPECT_EQ(e.m_hr, E_FAIL);
  EXPECT_EQ(e.m_text, L"Can't add the source filter");
  // what() stays the same narrow text for each failure; the code and the wide text travel in m_hr
  // and m_text.
  EXPECT_STREQ(e.what(), "runtime error");

  // Handlers that catch std::runtime_error must still match, so the base class is part of the
  // contract.
  const std::runtime_error& base = e;
  EXPECT_STREQ(base.what(), "runtime error");
  const DSException copy = e;
  EXPECT_EQ(copy.m_hr, E_FAIL);
  EXPECT_EQ(copy.Message(), e.Message());
}

TEST(ErrorTextTest, UnknownCodesAreWrittenInHexAtLeastTwoWide) {
  struct Case {
    HRESULT hr;
    const wchar_t* text;
  };
  // The number is padded with a blank to two places: 1 becomes "0x 1", while 0x12 already fills
  // them and longer codes are written whole.
  const Case cases[] = {
      {S_FALSE, L"Unknown Error: 0x 1"},
      {0x12, L"Unknown Error: 0x12"},
      {static_cast<HRESULT>(0x80070490), L"Unknown Error: 0x80070490"},
      {static_cast<HRESULT>(0x8004022A), L"Unknown Error: 0x8004022a"},
      {E_FAIL, L"Unspecified failure."},  // a code the platform has a text for
  };
  for (const Case& c : cases) EXPECT_EQ(DirectShowErrorText(c.hr), c.text) << c.hr;
}

TEST(DSExceptionTest, MessageAppendsTheCodesTextForFailuresAndSFalseOnly) {
  struct Case {
    HRESULT hr;
    const wchar_t* text;
    const wchar_t* message;
  };
  // Message() joins text, ". ", the code's text and ".". The platform's E_FAIL text brings its own
  // full stop, hence the two at the end of the first message.
  const Case cases[] = {
      {E_FAIL, L"Can't add the source filter", L"Can't add the source filter. Unspecified failure.."},
      {VFW_E_NOT_CONNECTED, L"Set Windowless mode", L"Set Windowless mode. The pins are not connected."},
      {S_FALSE, L"Can't find webcamera", L"Can't find webcamera. Unknown Error: 0x 1."},
      {static_cast<HRESULT>(0x80040154), L"x", L"x. Unknown Error: 0x80040154."},
      {S_OK, L"Can't find webcamera", L"Can't find webcamera"},
      {VFW_S_STATE_INTERMEDIATE, L"Query IID_IVMRFilterConfig9", L"Query IID_IVMRFilterConfig9"},
  };
  for (const Case& c : cases) EXPECT_EQ(DSException(c.hr, c.text).Message(), c.message) << c.hr;
}

class ErrorBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win32::testing::SetMessageBoxHandler([this](const win32::testing::ShownMessageBox& box) {
      boxes_.push_back(box);
      return IDOK;
    });
  }
  // The handler captures this fixture, so it has to be removed before the fixture is destroyed.
  void TearDown() override { win32::testing::SetMessageBoxHandler({}); }
  std::vector<win32::testing::ShownMessageBox> boxes_;
};

TEST_F(ErrorBoxTest, FailuresAndSFalseShowOneBoxOtherSuccessCodesNone) {
  // An arbitrary handle value that is only compared, never used as a window.
  const HWND owner = reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x77));
  for (HRESULT quiet : {S_OK, VFW_S_STATE_INTERMEDIATE, static_cast<HRESULT>(2)}) ShowDirectShowError(quiet, owner);
  EXPECT_THAT(boxes_, IsEmpty());

  ShowDirectShowError(E_FAIL, owner);
  ShowDirectShowError(S_FALSE, nullptr);
  // An assertion, because the lines below index both boxes.
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[0].owner, owner);
  EXPECT_EQ(boxes_[0].text, L"Unspecified failure.");
  EXPECT_EQ(boxes_[0].caption, L"DirectShow error");
  EXPECT_EQ(boxes_[0].type, static_cast<UINT>(MB_OK | MB_ICONERROR));
  // MB_OK is 0, so the icon flag alone makes up the value.
  EXPECT_EQ(boxes_[0].type, 0x10u);
  EXPECT_EQ(boxes_[1].text, L"Unknown Error: 0x 1");
  EXPECT_EQ(boxes_[1].owner, nullptr);
}

}  // namespace
