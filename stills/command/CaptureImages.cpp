// The Capture Image command of the main window: takes as many frames from the live picture as
// the form asks for and writes each as "<folder><referral> - <n>.jpg".
//
// Every picture the user believes was taken must be on disk: a failed save stops the series
// with a message naming the file and the reason, and each file is written under a temporary
// name in the same folder and renamed over its own name only once complete, so that an
// interrupted save never leaves a truncated picture or destroys an earlier one.
#include "LentoraDlg.h"

#include "MemoryImage.h"

#include <gdiplus_layer.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

// One 1920 x 1080 frame at 3 bytes per pixel, so that frames up to that size are taken without
// growing the buffer.
constexpr size_t kInitialFrameBufferSize = 6220800;

std::wstring Widen(const std::string& text) {
  return std::wstring(text.begin(), text.end());
}

std::filesystem::path PathOf(const CString& name) {
  return std::filesystem::path(std::wstring(name.GetString()));
}

// Why GdipSaveImageToFile failed, in the user's words.
std::wstring SaveFailureReason(Gdiplus::Status status) {
  if (status == Gdiplus::Win32Error) return Widen(std::strerror(gdiplus::LastSaveErrno()));
  if (status == Gdiplus::InvalidParameter) return L"the camera's frame could not be read as a picture";
  return L"the picture could not be encoded as JPEG";
}

// The temporary name a picture is written under before it takes its own name: in the same
// folder, so the rename cannot cross file systems, and short, so that a name that fits the file
// system still fits while it is being written.
CString TemporaryNameFor(const CString& fileName) {
  const std::filesystem::path folder = PathOf(fileName).parent_path();
  const std::wstring name = L".lentora-" + std::to_wstring(getpid()) + L".part";
  return CString((folder / name).wstring().c_str());
}

// Asks the file system to put what was written through fd on the disk now, and closes fd.
// Written bytes otherwise wait in memory for some seconds, and a power cut in that time could
// leave a picture that took its name empty, or take the name away again. Gives why that failed,
// or nothing; a file system that has nothing to flush (it says so with EINVAL) is not a failure.
std::wstring FlushAndClose(int fd) {
  const int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  if (error == 0 || error == EINVAL) return {};
  return Widen(std::strerror(error));
}

// A file just written: its owner can read it or write it, whatever the umask left.
std::wstring FlushFile(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return Widen(std::strerror(errno));
  return FlushAndClose(fd);
}

// The folder's new name. A folder the user may write to but not read cannot be opened to flush
// it; the picture is complete under its name all the same, so that is not reported.
std::wstring FlushFolder(const std::filesystem::path& path) {
  const int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {};
  return FlushAndClose(fd);
}

// Writes the image as a JPEG file under a temporary name and gives it its own name only once it
// is complete and on the disk. Gives why that failed, or nothing; a failed write leaves no
// temporary file behind.
std::wstring WriteJpegFile(Gdiplus::Image& image, const CLSID& jpegClsid, const CString& fileName) {
  const CString temporary = TemporaryNameFor(fileName);
  const Gdiplus::Status status = static_cast<Gdiplus::Status>(Gdiplus::DllExports::GdipSaveImageToFile(
      image.GetNativeImage(), temporary.GetString(), &jpegClsid, nullptr));

  std::wstring reason = status != Gdiplus::Ok ? SaveFailureReason(status) : FlushFile(PathOf(temporary));
  std::error_code error;
  if (reason.empty()) {
    std::filesystem::rename(PathOf(temporary), PathOf(fileName), error);
    if (error) reason = Widen(error.message());
  }
  if (!reason.empty()) {
    std::filesystem::remove(PathOf(temporary), error);
    return reason;
  }
  return FlushFolder(PathOf(fileName).parent_path());
}

}  // namespace

namespace {

// What the user asked for while a series was being taken.
enum class SeriesRequest { None, Stop, StopAndClose };

// A series can be long (the count has no upper bound) and runs on the window's thread, so between
// two pictures the window repaints and the input that came meanwhile is read. Esc stops the
// series; closing the window stops it too and closes the window once the series is over; any
// other input is dropped, as no other command may start in the middle of this one.
SeriesRequest ReadInputBetweenPictures()
{
    SeriesRequest request = SeriesRequest::None;
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    {
        if (msg.message == WM_CLOSE)
            request = SeriesRequest::StopAndClose;
        else if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE && request == SeriesRequest::None)
            request = SeriesRequest::Stop;
    }
    return request;
}

// Shows the series' progress in the window's caption, and gives the caption back afterwards.
class CSeriesProgress
{
public:
    explicit CSeriesProgress(CWnd& window) : m_window(window) { m_window.GetWindowText(m_strCaption); }
    ~CSeriesProgress() { m_window.SetWindowText(m_strCaption); }
    CSeriesProgress(const CSeriesProgress&) = delete;
    CSeriesProgress& operator=(const CSeriesProgress&) = delete;

    void Show(ULONGLONG n, UINT nCount)
    {
        CString text;
        text.Format(L"Capturing picture %u of %u", static_cast<UINT>(n), nCount);
        m_window.SetWindowText(text);
    }

private:
    CWnd& m_window;
    CString m_strCaption;
};

}  // namespace

void CLentoraDlg::OnCaptureImage()
{
    try
    {
        if (!m_webCam.EnsureRunning())
            return;

        CWaitCursor wait;
        std::vector<BYTE> frame(kInitialFrameBufferSize);
        CMemoryImage image;

        UpdateData(TRUE);

        // A separator in the referral would file the pictures somewhere else than the folder
        // the user chose.
        if (std::wcschr(m_strReferral.GetString(), L'/') != nullptr)
        {
            AfxMessageBox(L"A referral number cannot contain \"/\". No pictures were taken.", MB_OK | MB_ICONERROR);
            return;
        }

        CSeriesProgress progress(*this);

        // Counted in 64 bits so that the largest count still ends.
        for (ULONGLONG n = 1; n <= m_nImageCount; ++n)
        {
            progress.Show(n, m_nImageCount);
            const SeriesRequest request = ReadInputBetweenPictures();
            if (request == SeriesRequest::StopAndClose)
                ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
            if (request != SeriesRequest::None)
                break;

            const DWORD size = m_webCam.GrabFrame(frame);
            if (size == 0)
            {
                AfxMessageBox(L"Error while capturing images", MB_OK | MB_ICONERROR);
                break;
            }

            CString fileName;
            fileName.Format(L"%s%s - %u.jpg", m_strOutputDir.GetString(), m_strReferral.GetString(),
                            static_cast<UINT>(n));
            if (!SaveFrameAsJpeg(image, frame.data(), size, fileName))
                break;
        }
    }
    catch (HRESULT hr)
    {
        ShowDirectShowError(hr, m_hWnd);
    }
}

BOOL CLentoraDlg::SaveFrameAsJpeg(CMemoryImage& image, const BYTE* pFrame, DWORD nSize, const CString& fileName)
{
    image.LoadFromMemory(pFrame, nSize);

    std::wstring reason;
    CLSID jpegClsid;
    if (image.m_pImage == nullptr)
        reason = L"there was not enough memory for the picture";
    else if (CMemoryImage::GetJpegEncoderClsid(&jpegClsid) < 0)
        reason = L"no JPEG encoder is available";
    else
        reason = WriteJpegFile(*image.m_pImage, jpegClsid, fileName);

    if (reason.empty())
        return TRUE;

    CString message;
    message.Format(L"The picture \"%s\" could not be saved: %s.\n\nThe series was stopped; the pictures before it were saved.",
                   fileName.GetString(), reason.c_str());
    AfxMessageBox(message, MB_OK | MB_ICONERROR);
    return FALSE;
}
