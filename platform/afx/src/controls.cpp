// The standard controls as thin wrappers over their messages, and the data exchange with them.
#include <afxcmn.h>
#include <invariant_text.h>
#include <program_text.h>

#include <optional>

IMPLEMENT_DYNAMIC(CStatic, CWnd)
IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CEdit, CWnd)
IMPLEMENT_DYNAMIC(CComboBox, CWnd)
IMPLEMENT_DYNAMIC(CSliderCtrl, CWnd)

int CComboBox::GetCount() const { return static_cast<int>(SendMessage(CB_GETCOUNT)); }
int CComboBox::GetCurSel() const { return static_cast<int>(SendMessage(CB_GETCURSEL)); }
int CComboBox::SetCurSel(int nSelect) {
  return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(nSelect)));
}

int CSliderCtrl::GetPos() const { return static_cast<int>(SendMessage(TBM_GETPOS)); }
void CSliderCtrl::SetPos(int nPos) { SendMessage(TBM_SETPOS, TRUE, nPos); }
int CSliderCtrl::GetRangeMin() const { return static_cast<int>(SendMessage(TBM_GETRANGEMIN)); }
int CSliderCtrl::GetRangeMax() const { return static_cast<int>(SendMessage(TBM_GETRANGEMAX)); }
void CSliderCtrl::GetRange(int& nMin, int& nMax) const {
  nMin = GetRangeMin();
  nMax = GetRangeMax();
}
void CSliderCtrl::SetRangeMin(int nMin, BOOL bRedraw) {
  SendMessage(TBM_SETRANGEMIN, static_cast<WPARAM>(bRedraw), nMin);
}
void CSliderCtrl::SetRangeMax(int nMax, BOOL bRedraw) {
  SendMessage(TBM_SETRANGEMAX, static_cast<WPARAM>(bRedraw), nMax);
}
void CSliderCtrl::SetRange(int nMin, int nMax, BOOL bRedraw) {
  SetRangeMin(nMin, FALSE);
  SetRangeMax(nMax, bRedraw);
}

// ---- data exchange --------------------------------------------------------------------------------
namespace {

CString TextOf(HWND hWnd) {
  CString text;
  CWnd::FromHandle(hWnd)->GetWindowText(text);
  return text;
}

// The edit gets new text only when it differs, so that unchanged fields keep their selection.
void SetTextIfChanged(HWND hWnd, LPCWSTR text) {
  if (TextOf(hWnd) != text) ::SetWindowTextW(hWnd, text);
}

// The count as the framework's "%u" reading takes it: white space skipped, then decimal digits,
// anything after them ignored. A sign is refused rather than wrapped (-1 would become
// 4294967295), and so is a number too large for 32 bits.
std::optional<UINT> ReadUnsigned(const CString& text) {
  CString window = text.Left(63);
  int at = 0;
  while (at < window.GetLength() && invariant::IsSpace(window[at])) ++at;
  if (at == window.GetLength() || !invariant::IsDigit(window[at])) return std::nullopt;
  unsigned long long value = 0;
  for (; at < window.GetLength() && invariant::IsDigit(window[at]); ++at) {
    value = value * 10 + static_cast<unsigned>(window[at] - L'0');
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<UINT>(value);
}

}  // namespace

void AFXAPI DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
  if (rControl.m_hWnd) return;  // bound by an earlier exchange
  HWND hWndControl = pDX->PrepareCtrl(nIDC);
  if (hWndControl) rControl.SubclassWindow(hWndControl);
}

// A control the dialog does not have takes no part in the exchange.
void AFXAPI DDX_Text(CDataExchange* pDX, int nIDC, CString& value) {
  HWND hWndControl = pDX->PrepareEditCtrl(nIDC);
  if (!hWndControl) return;
  if (pDX->m_bSaveAndValidate) value = TextOf(hWndControl);
  else SetTextIfChanged(hWndControl, value);
}

void AFXAPI DDX_Text(CDataExchange* pDX, int nIDC, UINT& value) {
  HWND hWndControl = pDX->PrepareEditCtrl(nIDC);
  if (!hWndControl) return;
  if (!pDX->m_bSaveAndValidate) {
    CString text;
    text.Format(L"%u", value);
    SetTextIfChanged(hWndControl, text);
    return;
  }
  std::optional<UINT> read = ReadUnsigned(TextOf(hWndControl));
  if (!read) {
    AfxMessageBox(N_(L"Enter a positive integer."), MB_OK);
    pDX->Fail();
  }
  value = *read;
}
