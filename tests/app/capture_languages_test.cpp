// The main window in the user's language: its own texts translated, while the camera's name and
// the referral the user typed, though spelled like texts of the program, show as they are, and
// the pictures are named as in English.
#include "series_test_support.h"

#include <program_text.h>

#include <QComboBox>

using namespace camera_test;

namespace {

class WindowInLanguage : public SeriesFolderTest {
 protected:
  void SetUp() override {
    SeriesFolderTest::SetUp();
    win32::testing::SetCatalogFolder(LENTORA_CATALOG_FOLDER);
  }
  // GoogleTest runs this even when an ASSERT ends the test early, so the language chosen in the
  // test body needs no reset there.
  void TearDown() override {
    win32::testing::UseLanguage("");
    win32::testing::SetCatalogFolder("");
  }
};

// Text beyond 255 characters is cut, and a failed read gives an empty string because the buffer
// starts zeroed.
std::wstring TextOf(HWND window) {
  wchar_t text[256] = {};
  ::GetWindowTextW(window, text, 256);
  return text;
}

TEST_F(WindowInLanguage, ShowsItsOwnTextsTranslatedAndTheUsersAsTyped) {
  for (const char* language : {"de", "ja"}) {
    win32::testing::UseLanguage(language);
    // Both languages use the same folder, so pictures from "de" would otherwise be counted in the
    // "ja" pass.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    // The camera is named like the caption's source text, so a name wrongly sent through
    // translation would show up.
    UseCameras("Camera:size=320x240");
    CaughtBoxes caught;
    CameraWindow window;
    std::wstring caption, cameraShown, button;
    window.whileOpen = [&](CameraWindow& w) {
      std::vector<BYTE> frame;
      // A failure here leaves only the lambda; the checks after DoModal still run, on empty
      // strings.
      ASSERT_TRUE(WaitFor([&] { return w.Engine().GrabFrame(frame) > 0; })) << "the camera shows no picture";
      caption = TextOf(w.m_hWnd);
      button = TextOf(::GetDlgItem(w.m_hWnd, IDC_CAPTURE_IMAGE));
      cameraShown = qobject_cast<QComboBox*>(win32::WidgetOf(w.CameraBox().m_hWnd))->currentText().toStdWString();
      const std::wstring folder = QString::fromStdString(folder_.string() + "/").toStdWString();
      ::SetWindowTextW(::GetDlgItem(w.m_hWnd, IDC_OUTPUT_DIR), folder.c_str());
      ::SetWindowTextW(::GetDlgItem(w.m_hWnd, IDC_IMAGE_COUNT), L"2");
      ::SetWindowTextW(::GetDlgItem(w.m_hWnd, IDC_REFERRAL), L"Camera");
      PressButton(w, IDC_CAPTURE_IMAGE);
      ::SetWindowTextW(::GetDlgItem(w.m_hWnd, IDC_REFERRAL), L"Camera/Change");
      // The slash makes this press end in a message box, so the folder keeps just the two pictures
      // of the first press.
      PressButton(w, IDC_CAPTURE_IMAGE);
    };
    window.DoModal();

    EXPECT_EQ(win32::ProgramLanguage(), language);
    EXPECT_EQ(caption, win32::ProgramText(L"Camera")) << language;
    // Without this, a lookup that returned its argument unchanged would satisfy the comparison
    // above.
    EXPECT_NE(caption, L"Camera") << language;
    EXPECT_EQ(button, win32::ProgramText(L"Capture Image")) << language;
    EXPECT_NE(button, L"Capture Image") << language;
    EXPECT_EQ(cameraShown, L"Camera") << language;
    EXPECT_EQ(FilesIn(folder_), SeriesFiles("Camera", 2)) << language;
    // Must be an ASSERT, since boxes[0] is read below.
    ASSERT_EQ(caught.boxes.size(), 1u) << language;
    const wchar_t* refused = L"A referral number cannot contain \"/\". No pictures were taken.";
    EXPECT_EQ(caught.boxes[0].text, win32::ProgramText(refused)) << language;
    EXPECT_NE(caught.boxes[0].text, refused) << language;
  }
}

}  // namespace
