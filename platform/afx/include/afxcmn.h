// The framework's common controls: the trackbar.
#pragma once

#include "afxwin.h"

// A trackbar ("msctls_trackbar32"). Every move the user makes reaches the parent as WM_HSCROLL
// with a TB_ code; the calls below notify nothing.
class CSliderCtrl : public CWnd {
 public:
  DECLARE_DYNAMIC(CSliderCtrl)

  int GetPos() const;
  void SetPos(int nPos);
  int GetRangeMin() const;
  int GetRangeMax() const;
  void GetRange(int& nMin, int& nMax) const;
  void SetRangeMin(int nMin, BOOL bRedraw = FALSE);
  void SetRangeMax(int nMax, BOOL bRedraw = FALSE);
  void SetRange(int nMin, int nMax, BOOL bRedraw = FALSE);
};
