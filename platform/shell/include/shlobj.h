// The shell surface the program calls: the My Pictures folder, the folder browser and item
// identifier lists. Implemented over the XDG user directories and a Qt folder dialog.
#pragma once

#include <objbase.h>
#include <windows.h>

// ---- item identifier lists ---------------------------------------------------------------------
// A list is a run of items, each led by its byte count (the count included), ended by a zero
// count. Lists the shell hands out are allocated with the task allocator (SHGetMalloc).
struct SHITEMID {
  USHORT cb;
  BYTE abID[1];
};
struct ITEMIDLIST {
  SHITEMID mkid;
};
using LPITEMIDLIST = ITEMIDLIST*;
using LPCITEMIDLIST = const ITEMIDLIST*;
using PIDLIST_ABSOLUTE = ITEMIDLIST*;
using PCIDLIST_ABSOLUTE = const ITEMIDLIST*;

HRESULT SHGetMalloc(IMalloc** ppMalloc);
// pszPath holds MAX_PATH characters; FALSE (and an empty text) for a list with no file-system path.
BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE pidl, LPWSTR pszPath);

// ---- special folders ---------------------------------------------------------------------------
#define CSIDL_MYPICTURES 0x0027
#define SHGFP_TYPE_CURRENT 0
#define SHGFP_TYPE_DEFAULT 1

// pszPath holds MAX_PATH characters and receives the folder without a trailing separator.
// E_FAIL (and an empty text) when the folder does not exist; E_INVALIDARG for other folders.
HRESULT SHGetFolderPathW(HWND hwnd, int csidl, HANDLE hToken, DWORD dwFlags, LPWSTR pszPath);

// ---- the folder browser ------------------------------------------------------------------------
#define BIF_RETURNONLYFSDIRS 0x00000001
#define BIF_STATUSTEXT 0x00000004

// Sent to the callback.
#define BFFM_INITIALIZED 1
#define BFFM_SELCHANGED 2  // lParam: the newly selected item's list, valid during the call
// Sent by the callback to the dialog's window.
#define BFFM_SETSELECTIONW (WM_USER + 103)   // wParam TRUE: lParam is a path; FALSE: an item list
#define BFFM_SETSTATUSTEXTW (WM_USER + 104)  // lParam: the text of the status line

using BFFCALLBACK = int(CALLBACK*)(HWND hwnd, UINT uMsg, LPARAM lParam, LPARAM lpData);

struct BROWSEINFOW {
  HWND hwndOwner;
  PCIDLIST_ABSOLUTE pidlRoot;  // null: the whole namespace (the only root offered here)
  LPWSTR pszDisplayName;       // optional, MAX_PATH characters: the chosen folder's name
  LPCWSTR lpszTitle;
  UINT ulFlags;
  BFFCALLBACK lpfn;
  LPARAM lParam;
  int iImage;
};
using LPBROWSEINFOW = BROWSEINFOW*;

// Runs the folder dialog modally. The chosen folder's item list (free it with the shell's
// allocator), or null when the user cancelled.
PIDLIST_ABSOLUTE SHBrowseForFolderW(LPBROWSEINFOW lpbi);
