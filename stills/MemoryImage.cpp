#include "MemoryImage.h"

#include <afxwin.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

CMemoryImage::CMemoryImage() : m_pImage(NULL), m_hMemory(NULL) {}

CMemoryImage::~CMemoryImage() { Empty(); }

void CMemoryImage::Empty() {
  if (m_pImage != NULL) {
    delete m_pImage;
    m_pImage = NULL;
  }
  if (m_hMemory != NULL) {
    GlobalFree(m_hMemory);
    m_hMemory = NULL;
  }
}

BOOL CMemoryImage::LoadFromMemory(const BYTE* pData, DWORD nSize) { return LoadFromCopy(pData, nSize); }

BOOL CMemoryImage::LoadFromResource(UINT nID) {
  HMODULE hModule = AfxGetResourceHandle();

  HRSRC hResource = FindResourceW(hModule, MAKEINTRESOURCEW(nID), L"PNG");
  if (hResource == NULL) return FALSE;

  DWORD nSize = SizeofResource(hModule, hResource);
  HGLOBAL hResourceData = LoadResource(hModule, hResource);
  if (hResourceData == NULL) return FALSE;

  return LoadFromCopy(LockResource(hResourceData), nSize);
}

// Whatever the holder had goes first, image before block, so that it never holds two blocks;
// then the bytes are copied into a block of its own and decoded from there. The stream lives
// only for the decode; the image keeps its own reference to it as long as it needs one.
BOOL CMemoryImage::LoadFromCopy(const void* pData, DWORD nSize) {
  Empty();

  m_hMemory = GlobalAlloc(GMEM_FIXED, nSize);
  if (m_hMemory == NULL) return FALSE;
  memcpy(GlobalLock(m_hMemory), pData, nSize);

  IStream* pStream = NULL;
  if (CreateStreamOnHGlobal(m_hMemory, FALSE, &pStream) != S_OK) {
    GlobalUnlock(m_hMemory);
    return FALSE;
  }

  // GDI+ objects come from its own heap, which gives null rather than throwing.
  m_pImage = new Gdiplus::Image(pStream);
  Gdiplus::Status status = (m_pImage != NULL) ? m_pImage->GetLastStatus() : Gdiplus::OutOfMemory;

  GlobalUnlock(m_hMemory);
  pStream->Release();

  return status == Gdiplus::Ok;
}

int CMemoryImage::GetJpegEncoderClsid(CLSID* pClsid) {
  UINT nEncoders = 0;
  UINT nSize = 0;
  Gdiplus::GetImageEncodersSize(&nEncoders, &nSize);
  if (nSize == 0) return -1;

  Gdiplus::ImageCodecInfo* pEncoders = static_cast<Gdiplus::ImageCodecInfo*>(malloc(nSize));
  if (pEncoders == NULL) return -1;

  // An array the platform did not fill holds no descriptions to walk.
  if (Gdiplus::GetImageEncoders(nEncoders, nSize, pEncoders) != Gdiplus::Ok) {
    free(pEncoders);
    return -1;
  }

  for (UINT i = 0; i < nEncoders; ++i) {
    if (wcscmp(pEncoders[i].MimeType, L"image/jpeg") == 0) {
      *pClsid = pEncoders[i].Clsid;
      free(pEncoders);
      return static_cast<int>(i);
    }
  }

  free(pEncoders);
  return -1;
}

BOOL CMemoryImage::Draw(CDC* pDC, const CRect& rect) {
  Gdiplus::GpGraphics* pGraphics = NULL;
  Gdiplus::DllExports::GdipCreateFromHDC(pDC->GetSafeHdc(), &pGraphics);

  Gdiplus::GpImage* pNativeImage = (m_pImage != NULL) ? m_pImage->GetNativeImage() : NULL;
  Gdiplus::DllExports::GdipDrawImageRectI(pGraphics, pNativeImage, rect.left, rect.top, rect.Width(), rect.Height());

  Gdiplus::DllExports::GdipDeleteGraphics(pGraphics);
  return TRUE;
}
