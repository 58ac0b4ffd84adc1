// An item list of ours is one item holding a tag and the folder's UTF-8 path, then the zero count
// that ends every list. The tag lets SHGetPathFromIDListW refuse lists it did not make.
#include "item_lists.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace shell {
namespace {

constexpr char kTag[4] = {'L', 'n', 'F', 's'};
constexpr size_t kCountSize = sizeof(USHORT);
constexpr size_t kHeader = kCountSize + sizeof kTag;

USHORT ReadCount(const BYTE* at) {
  USHORT count;
  std::memcpy(&count, at, sizeof count);
  return count;
}

}  // namespace

ItemList MakeItemList(const QString& absolutePath) {
  QByteArray path = absolutePath.toUtf8();
  size_t itemSize = kHeader + static_cast<size_t>(path.size());
  if (itemSize > std::numeric_limits<USHORT>::max()) return nullptr;
  auto* bytes = static_cast<BYTE*>(CoTaskMemAlloc(itemSize + kCountSize));
  if (!bytes) return nullptr;
  auto count = static_cast<USHORT>(itemSize);
  std::memcpy(bytes, &count, kCountSize);
  std::memcpy(bytes + kCountSize, kTag, sizeof kTag);
  std::memcpy(bytes + kHeader, path.constData(), static_cast<size_t>(path.size()));
  std::memset(bytes + itemSize, 0, kCountSize);
  return ItemList(reinterpret_cast<ITEMIDLIST*>(bytes));
}

std::optional<QString> PathOfItemList(PCIDLIST_ABSOLUTE list) {
  if (!list) return std::nullopt;
  const auto* bytes = reinterpret_cast<const BYTE*>(list);
  USHORT itemSize = ReadCount(bytes);
  if (itemSize < kHeader || std::memcmp(bytes + kCountSize, kTag, sizeof kTag) != 0) return std::nullopt;
  if (ReadCount(bytes + itemSize) != 0) return std::nullopt;  // one item, then the end
  return QString::fromUtf8(reinterpret_cast<const char*>(bytes + kHeader), static_cast<qsizetype>(itemSize - kHeader));
}

}  // namespace shell

HRESULT SHGetMalloc(IMalloc** ppMalloc) {
  constexpr DWORD kTaskMemory = 1;  // the shell hands out task-allocator blocks
  return CoGetMalloc(kTaskMemory, ppMalloc);
}

BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE pidl, LPWSTR pszPath) {
  if (!pszPath) return FALSE;
  pszPath[0] = L'\0';
  std::optional<QString> path = shell::PathOfItemList(pidl);
  if (!path) return FALSE;
  std::wstring wide = path->toStdWString();
  if (wide.size() >= MAX_PATH) return FALSE;
  std::copy(wide.c_str(), wide.c_str() + wide.size() + 1, pszPath);
  return TRUE;
}
