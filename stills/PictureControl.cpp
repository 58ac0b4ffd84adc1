#include "PictureControl.h"

IMPLEMENT_DYNAMIC(CPictureControl, CStatic)

BEGIN_MESSAGE_MAP(CPictureControl, CStatic)
ON_WM_CREATE()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CPictureControl::CPictureControl()
    : m_bAutoLoad(TRUE), m_nImageX(0), m_nImageY(0), m_rotateFlip(Gdiplus::RotateNoneFlipNone) {}

CPictureControl::~CPictureControl() {}

int CPictureControl::OnCreate(LPCREATESTRUCT lpCreateStruct) {
  if (CStatic::OnCreate(lpCreateStruct) != 0) return -1;
  AutoLoadImage();
  return 0;
}

void CPictureControl::PreSubclassWindow() {
  CStatic::PreSubclassWindow();
  AutoLoadImage();
}

// A control whose id names a PNG resource shows it without being told.
void CPictureControl::AutoLoadImage() {
  int nID = GetDlgCtrlID();
  if (m_bAutoLoad && nID > 0 && m_image.m_pImage == NULL) SetImageResource(nID);
}

BOOL CPictureControl::SetImageResource(int nID) {
  CSingleLock lock(&m_lock, TRUE);

  if (m_image.m_pImage != NULL) {
    CRect rcImage(m_nImageX, m_nImageY, m_nImageX + static_cast<int>(m_image.m_pImage->GetWidth()),
                  m_nImageY + static_cast<int>(m_image.m_pImage->GetHeight()));
    InvalidateRect(&rcImage, FALSE);
  } else {
    InvalidateRect(NULL, TRUE);
  }

  if (!m_image.LoadFromResource(static_cast<UINT>(nID))) return FALSE;

  m_image.m_pImage->RotateFlip(m_rotateFlip);
  return TRUE;
}

void CPictureControl::OnPaint() {
  CPaintDC dc(this);
  DrawImage(&dc);
}

BOOL CPictureControl::OnEraseBkgnd(CDC* pDC) {
  // The parent paints what the image leaves uncovered; the background counts as erased.
  pDC->SetBkColor(GetSysColor(COLOR_BTNFACE));
  return TRUE;
}

// An image that reaches beyond the client area is not clipped but squeezed, as a whole, into
// the part of its rectangle that lies inside.
BOOL CPictureControl::DrawImage(CDC* pDC) {
  pDC->SetBkColor(GetSysColor(COLOR_BTNFACE));

  CSingleLock lock(&m_lock, TRUE);
  if (m_image.m_pImage == NULL) return TRUE;

  CRect rcClient;
  GetClientRect(&rcClient);

  CRect rcImage(m_nImageX, m_nImageY, m_nImageX + static_cast<int>(m_image.m_pImage->GetWidth()),
                m_nImageY + static_cast<int>(m_image.m_pImage->GetHeight()));

  CRect rcDraw;
  IntersectRect(&rcDraw, &rcImage, &rcClient);
  if (rcDraw.left == 0 && rcDraw.top == 0 && rcDraw.right == 0 && rcDraw.bottom == 0) return FALSE;

  m_image.Draw(pDC, rcDraw);
  return TRUE;
}
