// CPictureControl: a static control that shows an image decoded from a PNG resource of the
// program, drawn with GDI+ at a fixed place in its client area.
#pragma once

#include <afxwin.h>
#include <afxmt.h>

#include "MemoryImage.h"

class CPictureControl : public CStatic {
  DECLARE_DYNAMIC(CPictureControl)

 public:
  CPictureControl();
  ~CPictureControl() override;

  BOOL SetImageResource(int nID);
  virtual BOOL DrawImage(CDC* pDC);

 protected:
  void PreSubclassWindow() override;
  void AutoLoadImage();

  afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* pDC);
  DECLARE_MESSAGE_MAP()

  CMemoryImage m_image;
  CCriticalSection m_lock;  // declared after the image: it goes first at destruction
  BOOL m_bAutoLoad;
  int m_nImageX;
  int m_nImageY;
  Gdiplus::RotateFlipType m_rotateFlip;
};
