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
std::wstring SystemMessage(DWORD error)
{
    WCHAR text[512];
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                                          0, text, 512, nullptr);
    if (length == 0)
        return L"system error " + std::to_wstring(error);
    std::wstring message(text, length);
    while (!message.empty() && std::wcschr(L".\r\n ", message.back()) != nullptr)
        message.pop_back();
    return message;
}

// Why GdipSaveImageToFile failed, in the user's words; read before any other call can change the
// last error.
std::wstring SaveFailureReason(Gdiplus::Status status)
{
    if (status == Gdiplus::Win32Error)
        return SystemMessage(::GetLastError());
    if (status == Gdiplus::InvalidParameter)
        return L"the camera's frame could not be read as a picture";
    return L"the picture could not be encoded as JPEG";
}

// The save succeeded but the folder's flush did not: the picture is there, yet its name may not
// survive a power cut, which the user must hear before taking more.
BOOL ReportUnflushedPicture(const CString& fileName, DWORD nError)
{
    CString message;
    message.Format(L"The picture \"%s\" was saved, but its folder could not be flushed to the disk: %s.\n\n"
                   L"The picture may be lost if the computer loses power now. The series was stopped after it.",
                   fileName.GetString(), SystemMessage(nError).c_str());
    AfxMessageBox(message, MB_OK | MB_ICONERROR);
    return FALSE;
}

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

        // What the run holds lives here, so an exception from anywhere in it (out of memory while
        // the buffer grows) still ends the wait cursor and frees the buffer and the holder.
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
            if (!SaveFrameAsJpeg(image, frame.data(), size, fileName, static_cast<UINT>(n)))
                break;
        }
    }
    catch (HRESULT hr)
    {
        ShowDirectShowError(hr, m_hWnd);
    }
}

BOOL CLentoraDlg::SaveFrameAsJpeg(CMemoryImage& image, const BYTE* pFrame, DWORD nSize, const CString& fileName,
                                  UINT nPosition)
{
    image.LoadFromMemory(pFrame, nSize);

    // A picture the user believes taken must be on disk, so a failed save is reported.
    std::wstring reason;
    CLSID jpegClsid;
    if (image.m_pImage == nullptr)
        reason = L"there was not enough memory for the picture";
    else if (CMemoryImage::GetJpegEncoderClsid(&jpegClsid) < 0)
        reason = L"no JPEG encoder is available";
    else
    {
        const Gdiplus::Status status = static_cast<Gdiplus::Status>(Gdiplus::DllExports::GdipSaveImageToFile(
            image.m_pImage->GetNativeImage(), fileName.GetString(), &jpegClsid, nullptr));
        if (status != Gdiplus::Ok)
            reason = SaveFailureReason(status);
        else if (const DWORD note = ::GetLastError(); note != ERROR_SUCCESS)
            return ReportUnflushedPicture(fileName, note);
    }
    if (reason.empty())
        return TRUE;

    CString message;
    message.Format(L"The picture \"%s\" could not be saved: %s.\n\nThe series was stopped; %s.", fileName.GetString(),
                   reason.c_str(), nPosition == 1 ? L"no pictures were saved" : L"the pictures before it were saved");
    AfxMessageBox(message, MB_OK | MB_ICONERROR);
    return FALSE;
}
