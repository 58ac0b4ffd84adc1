// Drawing the held image; kept apart because it needs the framework's device context.
#include "MemoryImage.h"

#include <afxwin.h>

BOOL CMemoryImage::Draw(CDC* pDC, const CRect& rect)
{
    Gdiplus::GpGraphics* pGraphics = NULL;
    Gdiplus::DllExports::GdipCreateFromHDC(pDC->GetSafeHdc(), &pGraphics);

    Gdiplus::GpImage* pNativeImage = (m_pImage != NULL) ? m_pImage->GetNativeImage() : NULL;
    Gdiplus::DllExports::GdipDrawImageRectI(pGraphics, pNativeImage, rect.left, rect.top, rect.Width(), rect.Height());

    Gdiplus::DllExports::GdipDeleteGraphics(pGraphics);
    return TRUE;
}
