// SHBrowseForFolderW: the folder dialog with the callback protocol of the platform. The callback
// hears BFFM_INITIALIZED once the dialog exists and before it shows, then BFFM_SELCHANGED for
// every change of the folder it would choose, each time with the handle it may send
// BFFM_SETSELECTIONW and BFFM_SETSTATUSTEXTW to.
#include <shlobj.h>

#include "browse_window.h"
#include "folder_browser.h"
#include "item_lists.h"

#include <QApplication>
#include <QFileInfo>

#include <algorithm>
#include <string>

namespace {

void CopyDisplayName(const QString& folder, LPWSTR displayName) {
  QString name = QFileInfo(folder).fileName();
  std::wstring wide = (name.isEmpty() ? folder : name).toStdWString();  // the root has no name of its own
  size_t length = std::min<size_t>(wide.size(), MAX_PATH - 1);
  std::copy_n(wide.c_str(), length, displayName);
  displayName[length] = L'\0';
}

}  // namespace

PIDLIST_ABSOLUTE SHBrowseForFolderW(LPBROWSEINFOW lpbi) {
  if (!lpbi || !qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;

  shell::FolderBrowser browser(
      {lpbi->lpszTitle ? QString::fromWCharArray(lpbi->lpszTitle) : QString(), (lpbi->ulFlags & BIF_STATUSTEXT) != 0});
  shell::BrowseWindow window(browser);
  const BFFCALLBACK callback = lpbi->lpfn;
  const LPARAM data = lpbi->lParam;
  if (callback) {
    browser.SetSelectionListener([&window, callback, data](const QString& folder) {
      shell::ItemList item = shell::MakeItemList(folder);
      if (item) callback(window.Handle(), BFFM_SELCHANGED, reinterpret_cast<LPARAM>(item.get()), data);
    });
    callback(window.Handle(), BFFM_INITIALIZED, 0, data);
  }

  std::optional<QString> chosen = browser.Run();
  if (!chosen) return nullptr;
  if (lpbi->pszDisplayName) CopyDisplayName(*chosen, lpbi->pszDisplayName);
  lpbi->iImage = 0;
  return shell::MakeItemList(*chosen).release();
}
