// The resizing kit: a dialog whose controls keep their places through anchors, with a sizing frame,
// a minimum size, a size grip and its placement saved in the settings store.
#pragma once

#include <afxwin.h>

#include <vector>

// An anchor is a point of the client area given in percent of its width and height.
using ANCHOR = CSize;
inline const ANCHOR TOP_LEFT(0, 0);
inline const ANCHOR TOP_CENTER(50, 0);
inline const ANCHOR TOP_RIGHT(100, 0);
inline const ANCHOR MIDDLE_LEFT(0, 50);
inline const ANCHOR MIDDLE_CENTER(50, 50);
inline const ANCHOR MIDDLE_RIGHT(100, 50);
inline const ANCHOR BOTTOM_LEFT(0, 100);
inline const ANCHOR BOTTOM_CENTER(50, 100);
inline const ANCHOR BOTTOM_RIGHT(100, 100);
inline const ANCHOR NOANCHOR(-1, -1);

class CResizableDialog : public CDialog {
 public:
  explicit CResizableDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
  ~CResizableDialog() override;
  DECLARE_DYNAMIC(CResizableDialog)

 protected:
  // The base initialisation: the dialog's own, then the present size becomes the minimum size and
  // the size grip is placed. Anchors work from here on.
  BOOL OnInitDialog() override;

  // Registers a control: each side keeps its distance from its anchor point (NOANCHOR as the
  // bottom-right anchor: the top-left one, so the control moves and keeps its size). The margins
  // come from the control's place and the client size at the time of the call.
  void AddAnchor(UINT nID, ANCHOR anchorTopLeft, ANCHOR anchorBottomRight = NOANCHOR);
  void AddAnchor(HWND hWnd, ANCHOR anchorTopLeft, ANCHOR anchorBottomRight = NOANCHOR);
  void RemoveAllAnchors();
  void ArrangeLayout();

  void SetMinTrackSize(const CSize& size);

  // Restores the placement stored in the section's "WindowPlacement" now (when one is stored) and
  // stores it when the window is destroyed. bRectOnly: the rectangle only, not the show state.
  void EnableSaveRestore(LPCWSTR pszSection, BOOL bRectOnly = FALSE);
  // A placement that cannot be stored at destroy is reported in a message, unless the window has
  // already told the user that its settings could not be stored.
  void EnableSaveFailureMessage(BOOL bEnable);
  // Stores the window's placement now, as the destroy does; FALSE when it cannot be stored.
  BOOL SaveWindowPlacement();

  afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
  afx_msg void OnSize(UINT nType, int cx, int cy);
  afx_msg void OnGetMinMaxInfo(MINMAXINFO* lpMMI);
  afx_msg BOOL OnEraseBkgnd(CDC* pDC);
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()

 private:
  struct Anchored {
    HWND hWnd;
    ANCHOR topLeft;
    ANCHOR bottomRight;
    CRect margins;  // left, top, right, bottom: the sides' distances from their anchor points
    bool clipFromErase;
  };

  CRect AnchoredRect(const Anchored& item, int width, int height) const;
  void CreateSizeGrip();
  void PlaceSizeGrip();
  void LoadWindowPlacement();

  std::vector<Anchored> m_anchors;
  bool m_bInitDone = false;
  bool m_bHasMinTrackSize = false;
  CSize m_minTrackSize;
  HWND m_hSizeGrip = nullptr;
  bool m_bSaveRestore = false;
  bool m_bRectOnly = false;
  bool m_bSaveFailureMessage = true;
  CString m_strSection;
};
