// Run-time class information, message-map lookup and the wait cursor.
#include <afxwin.h>

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* pBaseClass) const {
  // Starts at this class itself, so a class counts as derived from itself, and ends at the class
  // without a base function, which is CObject.
  for (const CRuntimeClass* c = this; c; c = c->m_pfnGetBaseClass ? c->m_pfnGetBaseClass() : nullptr) {
    if (c == pBaseClass) return TRUE;
  }
  return FALSE;
}

CRuntimeClass* PASCAL CObject::GetThisClass() {
  // One static object stands for the class, so IsDerivedFrom can compare addresses rather than
  // names.
  static CRuntimeClass runtimeClass{"CObject", sizeof(CObject), nullptr};
  return &runtimeClass;
}
CRuntimeClass* CObject::GetRuntimeClass() const { return GetThisClass(); }
BOOL CObject::IsKindOf(const CRuntimeClass* pClass) const { return GetRuntimeClass()->IsDerivedFrom(pClass); }

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

const AFX_MSGMAP* PASCAL CCmdTarget::GetThisMessageMap() {
  // The entry without a function ends the list for FindMessageEntry, and the null base map ends
  // the chain.
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr}};
  static const AFX_MSGMAP messageMap = {nullptr, &entries[0]};
  return &messageMap;
}
const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

// The most derived class's entry wins: its map is searched first, then each base's in turn.
const AFX_MSGMAP_ENTRY* CCmdTarget::FindMessageEntry(UINT nMessage, UINT nCode, UINT nID) const {
  for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry->pfnCall; ++entry) {
      if (entry->nMessage != nMessage) continue;
      // Messages other than commands match by number alone, which is why OnWndMsg passes 0 for
      // code and ID.
      if (nMessage != WM_COMMAND) return entry;
      // An entry for IDs 100 to 105 takes 103 but not 106, and the notification code must match
      // too.
      if (entry->nCode == nCode && nID >= entry->nID && nID <= entry->nLastID) return entry;
    }
  }
  return nullptr;
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode) {
  const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(WM_COMMAND, static_cast<UINT>(nCode), nID);
  if (!entry) return FALSE;
  // The handler gets zeros for its parameters and its result is dropped: finding an entry is what
  // counts as handled.
  entry->pfnCall(this, 0, 0);
  return TRUE;
}

void CCmdTarget::BeginWaitCursor() {
  if (CWinApp* app = AfxGetApp()) app->DoWaitCursor(1);
}
void CCmdTarget::EndWaitCursor() {
  if (CWinApp* app = AfxGetApp()) app->DoWaitCursor(-1);
}
void CCmdTarget::RestoreWaitCursor() {
  if (CWinApp* app = AfxGetApp()) app->DoWaitCursor(0);
}

// The constructor and destructor pair the calls, so the wait ends on an early return or an
// exception too.
CWaitCursor::CWaitCursor() { AfxGetApp() ? AfxGetApp()->BeginWaitCursor() : void(); }
CWaitCursor::~CWaitCursor() { AfxGetApp() ? AfxGetApp()->EndWaitCursor() : void(); }
void CWaitCursor::Restore() { AfxGetApp() ? AfxGetApp()->RestoreWaitCursor() : void(); }
