// The Capture Image command of the main window: takes as many frames from the live picture as
// the form asks for and writes each as "<folder><referral> - <n>.jpg".
//
// Every picture the user believes was taken must be on disk: a failed save stops the series
// with a message naming the file and the reason. The image layer's save leaves a complete file
// under its name or none, so an interrupted save never leaves a truncated picture or destroys an
// earlier one.
#include "LentoraDlg.h"

#include "MemoryImage.h"

#include <cwchar>
#include <string>
#include <vector>

namespace {

// One 1920 x 1080 frame at 3 bytes per pixel, so that frames up to that size are taken without
// growing the buffer.
constexpr size_t kInitialFrameBufferSize = 6220800;

// The system's text for a GetLastError code, without the full stop and line break it may end in.
std::wstring SystemMessage(DWORD error) {
  WCHAR text[512];
  const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                        text, 512, nullptr);
  if (length == 0) return L"system error " + std::to_wstring(error);
  std::wstring message(text, length);
  while (!message.empty() && std::wcschr(L".\r\n ", message.back()) != nullptr) message.pop_back();
  return message;
}

// Folders of other systems (a FAT-formatted USB stick, a Windows share) take none of these in a
// file name. The name always ends in ".jpg", so a trailing dot or space cannot be the cause.
bool RefusedByOtherSystems(wchar_t character) {
  return character < 0x20 || character == 0x7F || std::wcschr(L"\\:*?\"<>|", character) != nullptr;
}

// The characters of the file's own name (not of its folder, which exists) that such folders
// refuse, each once, quoted, control characters by their code: ":" "?" U+0009.
std::wstring RefusedCharacters(const CString& fileName) {
  const wchar_t* name = std::wcsrchr(fileName.GetString(), L'/');
  std::wstring listed;
  std::wstring seen;
  for (const wchar_t* p = name != nullptr ? name + 1 : fileName.GetString(); *p != L'\0'; ++p) {
    if (!RefusedByOtherSystems(*p) || seen.find(*p) != std::wstring::npos) continue;
    seen.push_back(*p);
    wchar_t shown[16];
    if (*p < 0x20 || *p == 0x7F) std::swprintf(shown, 16, L"U+%04X", static_cast<unsigned>(*p));
    else std::swprintf(shown, 16, L"\"%lc\"", static_cast<wint_t>(*p));
    listed += (listed.empty() ? L"" : L" ") + std::wstring(shown);
  }
  return listed;
}

// Why GdipSaveImageToFile failed, in the user's words; read before any other call can change the
// last error. A name the folder refuses names the characters to blame, which the system's text
// cannot.
std::wstring SaveFailureReason(Gdiplus::Status status, const CString& fileName) {
  if (status == Gdiplus::Win32Error) {
    const DWORD error = ::GetLastError();
    const std::wstring refused = error == ERROR_INVALID_NAME ? RefusedCharacters(fileName) : std::wstring();
    if (!refused.empty()) return L"the folder does not accept these characters in a file name: " + refused;
    return SystemMessage(error);
  }
  if (status == Gdiplus::InvalidParameter) return L"the camera's frame could not be read as a picture";
  return L"the picture could not be encoded as JPEG";
}

// The save succeeded but the folder's flush did not: the picture is there, yet its name may not
// survive a power cut, which the user must hear before taking more.
CString UnflushedPictureMessage(const CString& fileName, DWORD nError) {
  CString message;
  message.Format(
      L"The picture \"%s\" was saved, but its folder could not be flushed to the disk: %s.\n\n"
      L"The picture may be lost if the computer loses power now. The series was stopped after it.",
      fileName.GetString(), SystemMessage(nError).c_str());
  return message;
}

// What the user asked for while a series was being taken.
enum class SeriesRequest { None, Stop, StopAndClose };

// A series can be long (the count has no upper bound) and runs on the window's thread, so between
// two pictures, and once more after the last, the window repaints and the input that came
// meanwhile is read. Esc stops the series; closing the window stops it too and closes the window
// once the series is over; any other input is dropped, as no other command may start in the
// middle of this one, nor a second series write over the pictures of the first.
SeriesRequest ReadInputBetweenPictures() {
  SeriesRequest request = SeriesRequest::None;
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_CLOSE) request = SeriesRequest::StopAndClose;
    else if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE && request == SeriesRequest::None)
      request = SeriesRequest::Stop;
  }
  return request;
}

// Shows the series' progress in the window's caption, and gives the caption back when the series
// is over: before any message of the series, and at the latest when the command ends.
class CSeriesProgress {
 public:
  explicit CSeriesProgress(CWnd& window) : m_window(window) { m_window.GetWindowText(m_strCaption); }
  ~CSeriesProgress() { End(); }
  CSeriesProgress(const CSeriesProgress&) = delete;
  CSeriesProgress& operator=(const CSeriesProgress&) = delete;

  void Show(ULONGLONG n, UINT nCount) {
    CString text;
    text.Format(L"Capturing picture %u of %u", static_cast<UINT>(n), nCount);
    m_window.SetWindowText(text);
    m_bShown = true;
  }

  void End() {
    if (m_bShown) m_window.SetWindowText(m_strCaption);
    m_bShown = false;
  }

  // The series ends with a message: the caption says so no longer than the series runs.
  void EndWithMessage(const CString& message) {
    End();
    AfxMessageBox(message, MB_OK | MB_ICONERROR);
  }

 private:
  CWnd& m_window;
  CString m_strCaption;
  bool m_bShown = false;
};

// Input that came while a picture was taken: true when it ends the series. A close is passed on
// to the window, which then closes as it always does, storing the form.
bool SeriesStoppedBy(SeriesRequest request, HWND hWnd) {
  if (request == SeriesRequest::StopAndClose) ::PostMessageW(hWnd, WM_CLOSE, 0, 0);
  return request != SeriesRequest::None;
}

}  // namespace

void CLentoraDlg::OnCaptureImage() {
  try {
    if (!m_webCam.EnsureRunning()) return;

    // What the run holds lives here, so an exception from anywhere in it (out of memory while
    // the buffer grows) still ends the wait cursor and frees the buffer and the holder.
    CWaitCursor wait;
    std::vector<BYTE> frame(kInitialFrameBufferSize);
    CMemoryImage image;

    UpdateData(TRUE);

    // A separator in the referral would file the pictures somewhere else than the folder
    // the user chose.
    if (std::wcschr(m_strReferral.GetString(), L'/') != nullptr) {
      AfxMessageBox(L"A referral number cannot contain \"/\". No pictures were taken.", MB_OK | MB_ICONERROR);
      return;
    }

    CSeriesProgress progress(*this);

    // Counted in 64 bits so that the largest count still ends. The input is read before the
    // caption names the next picture, so that a picture announced is a picture taken.
    ULONGLONG n = 1;
    for (; n <= m_nImageCount; ++n) {
      if (SeriesStoppedBy(ReadInputBetweenPictures(), m_hWnd)) break;
      progress.Show(n, m_nImageCount);

      const DWORD size = m_webCam.GrabFrame(frame);
      if (size == 0) {
        progress.EndWithMessage(L"Error while capturing images");
        break;
      }

      CString fileName;
      fileName.Format(L"%s%s - %u.jpg", m_strOutputDir.GetString(), m_strReferral.GetString(), static_cast<UINT>(n));
      const CString failure = SaveFrameAsJpeg(image, frame.data(), size, fileName, static_cast<UINT>(n));
      if (!failure.IsEmpty()) {
        progress.EndWithMessage(failure);
        break;
      }
    }
    // Input that came while the last picture was taken is the series' too: Esc has nothing
    // left to stop, a close still closes, a second press of the button starts nothing.
    if (n > m_nImageCount) SeriesStoppedBy(ReadInputBetweenPictures(), m_hWnd);
  } catch (HRESULT hr) {
    ShowDirectShowError(hr, m_hWnd);
  }
}

CString CLentoraDlg::SaveFrameAsJpeg(CMemoryImage& image, const BYTE* pFrame, DWORD nSize, const CString& fileName,
                                     UINT nPosition) {
  image.LoadFromMemory(pFrame, nSize);

  // A picture the user believes taken must be on disk, so a failed save is reported.
  std::wstring reason;
  CLSID jpegClsid;
  if (image.m_pImage == nullptr) reason = L"there was not enough memory for the picture";
  else if (CMemoryImage::GetJpegEncoderClsid(&jpegClsid) < 0) reason = L"no JPEG encoder is available";
  else {
    const Gdiplus::Status status = static_cast<Gdiplus::Status>(Gdiplus::DllExports::GdipSaveImageToFile(
        image.m_pImage->GetNativeImage(), fileName.GetString(), &jpegClsid, nullptr));
    if (status != Gdiplus::Ok) reason = SaveFailureReason(status, fileName);
    else if (const DWORD note = ::GetLastError(); note != ERROR_SUCCESS) return UnflushedPictureMessage(fileName, note);
  }
  CString message;
  if (!reason.empty())
    message.Format(L"The picture \"%s\" could not be saved: %s.\n\nThe series was stopped; %s.", fileName.GetString(),
                   reason.c_str(), nPosition == 1 ? L"no pictures were saved" : L"the pictures before it were saved");
  return message;
}
