// Inside the shell layer: item lists that stand for file-system folders.
#pragma once

#include <shlobj.h>

#include <QString>

#include <memory>
#include <optional>

namespace shell {

struct TaskMemoryDeleter {
  void operator()(ITEMIDLIST* list) const { CoTaskMemFree(list); }
};
using ItemList = std::unique_ptr<ITEMIDLIST, TaskMemoryDeleter>;

// A list naming one folder by its absolute path; null when the path is too long for an item.
ItemList MakeItemList(const QString& absolutePath);

// The path a list of ours names; nothing for a list that is not ours or is damaged.
std::optional<QString> PathOfItemList(PCIDLIST_ABSOLUTE list);

}  // namespace shell
