// The main window: data exchange, initialisation, the About box, painting while minimized, the
// hot zones of the left mouse button and the anchors of the layout.
#include "LentoraDlg.h"

// The About box.
class CAboutDlg : public CDialogEx {
 public:
  CAboutDlg();

  enum { IDD = IDD_ABOUTBOX };

 protected:
  DECLARE_MESSAGE_MAP()
};

CAboutDlg::CAboutDlg() : CDialogEx(IDD_ABOUTBOX) {}

BEGIN_MESSAGE_MAP(CAboutDlg, CDialogEx)
END_MESSAGE_MAP()

// The main window.
CLentoraDlg::CLentoraDlg(CWnd* pParent)
    : CResizableDialog(IDD_LENTORA_DIALOG, pParent), m_nImageCount(0), m_nTimerId(0) {
  m_hIcon = AfxGetApp()->LoadIcon(IDI_LENTORA);
}

void CLentoraDlg::DoDataExchange(CDataExchange* pDX) {
  CResizableDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_CAMERA, m_cbCamera);
  DDX_Text(pDX, IDC_REFERRAL, m_strReferral);
  DDX_Text(pDX, IDC_IMAGE_COUNT, m_nImageCount);
  DDX_Text(pDX, IDC_OUTPUT_DIR, m_strOutputDir);
  DDX_Control(pDX, IDC_SLIDER_BRIGHTNESS, m_sliderBrightness);
  DDX_Control(pDX, IDC_SLIDER_CONTRAST, m_sliderContrast);
  DDX_Control(pDX, IDC_BANNER, m_banner);
}

BEGIN_MESSAGE_MAP(CLentoraDlg, CResizableDialog)
ON_WM_SYSCOMMAND()
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_CBN_SELCHANGE(IDC_CAMERA, &CLentoraDlg::OnCameraSelChange)
ON_WM_CLOSE()
ON_BN_CLICKED(IDC_CAPTURE_IMAGE, &CLentoraDlg::OnCaptureImage)
ON_BN_CLICKED(IDC_CHANGE_FOLDER, &CLentoraDlg::OnChangeFolder)
ON_MESSAGE(WM_HSCROLL, &CLentoraDlg::OnSliderScroll)
ON_BN_CLICKED(IDC_RESET_ADJUSTMENT, &CLentoraDlg::OnResetAdjustment)
ON_WM_TIMER()
ON_WM_LBUTTONUP()
ON_WM_SIZE()
END_MESSAGE_MAP()

BOOL CLentoraDlg::OnInitDialog() {
  CResizableDialog::OnInitDialog();

  // Add "About..." menu item to system menu.
  CMenu* pSysMenu = GetSystemMenu(FALSE);
  if (pSysMenu != nullptr) {
    CString strAboutMenu;
    strAboutMenu.LoadString(IDS_ABOUTBOX);
    if (!strAboutMenu.IsEmpty()) {
      pSysMenu->AppendMenu(MF_SEPARATOR);
      pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, strAboutMenu);
    }
  }

  // The icon for this dialog, big and small.
  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);

  LoadSettings();
  SetupLayout();
  StartCamera();

  // The stored placement comes back now, show state included, and is stored when the window goes.
  EnableSaveRestore(_T(""));

  return TRUE;  // the focus goes to the first tab stop
}

void CLentoraDlg::OnSysCommand(UINT nID, LPARAM lParam) {
  if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutDlg dlgAbout;
    dlgAbout.DoModal();
  } else {
    CResizableDialog::OnSysCommand(nID, lParam);
  }
}

// While minimized the window draws its icon centred in the client area; without any camera the
// picture's area says so.
void CLentoraDlg::OnPaint() {
  if (IsIconic()) {
    CPaintDC dc(this);

    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);

    int cxIcon = GetSystemMetrics(SM_CXICON);
    int cyIcon = GetSystemMetrics(SM_CYICON);
    CRect rect;
    GetClientRect(&rect);
    int x = (rect.Width() - cxIcon + 1) / 2;
    int y = (rect.Height() - cyIcon + 1) / 2;

    dc.DrawIcon(x, y, m_hIcon);
  } else if (m_cbCamera.GetCount() == 0) {
    CPaintDC dc(this);
    ShowNoCamera(dc);
  } else {
    CResizableDialog::OnPaint();
  }
}

// The cursor shown while the user drags the minimized window.
HCURSOR CLentoraDlg::OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(m_hIcon); }

// Two unmarked zones at the top of the client area: one minimizes, one closes (and so saves the
// form).
void CLentoraDlg::OnLButtonUp(UINT nFlags, CPoint point) {
  if (point.y < 18) {
    if (point.x >= 712 && point.x <= 736) {
      ShowWindow(SW_MINIMIZE);
    }
    if (point.x >= 767 && point.x <= 810) {
      SendMessage(WM_CLOSE);
    }
  }
  CResizableDialog::OnLButtonUp(nFlags, point);
}

void CLentoraDlg::SetupLayout() {
  struct Anchors {
    UINT nID;
    ANCHOR topLeft;
    ANCHOR bottomRight;
  };
  const Anchors layout[] = {
      {IDC_BANNER, TOP_CENTER, NOANCHOR},
      {IDC_PREVIEW, TOP_LEFT, BOTTOM_RIGHT},
      {IDC_CAPTURE_GROUP, BOTTOM_LEFT, BOTTOM_RIGHT},
      {IDC_BRIGHTNESS_LABEL, BOTTOM_LEFT, NOANCHOR},
      {IDC_SLIDER_BRIGHTNESS, BOTTOM_LEFT, BOTTOM_RIGHT},
      {IDC_CONTRAST_LABEL, BOTTOM_LEFT, NOANCHOR},
      {IDC_SLIDER_CONTRAST, BOTTOM_LEFT, BOTTOM_RIGHT},
      {IDC_CAPTURE_IMAGE, BOTTOM_LEFT, NOANCHOR},
      {IDC_RESET_ADJUSTMENT, BOTTOM_CENTER, NOANCHOR},
      {IDC_IMAGE_COUNT_LABEL, BOTTOM_RIGHT, NOANCHOR},
      {IDC_IMAGE_COUNT, BOTTOM_RIGHT, NOANCHOR},
      {IDC_REFERRAL_GROUP, BOTTOM_LEFT, BOTTOM_RIGHT},
      {IDC_REFERRAL, BOTTOM_LEFT, BOTTOM_RIGHT},
      {IDC_OUTPUT_DIR_GROUP, BOTTOM_LEFT, BOTTOM_RIGHT},
      {IDC_OUTPUT_DIR, BOTTOM_LEFT, BOTTOM_RIGHT},
      {IDC_CHANGE_FOLDER, BOTTOM_RIGHT, NOANCHOR},
      {IDC_CAMERA_GROUP, BOTTOM_LEFT, BOTTOM_RIGHT},
      {IDC_CAMERA, BOTTOM_LEFT, NOANCHOR},
  };
  for (const Anchors& control : layout) {
    AddAnchor(control.nID, control.topLeft, control.bottomRight);
  }
}
