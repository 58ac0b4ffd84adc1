// The program's resources come from one table that the generated resource code registers at
// start-up. There is one module, so the module handle passed to these functions is not consulted.
#include <invariant_text.h>
#include <program_text.h>
#include <resource_table.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <utility>

namespace win32::res {
namespace {

// Written by a static initialiser (or a test) before anyone reads it; atomic so that a reader
// on another thread never sees a half-set pointer.
std::atomic<const ResourceTable*> g_table{nullptr};

// An integer id from MAKEINTRESOURCEW or its "#123" spelling; -1 for a name that is neither.
int IntegerResourceName(LPCWSTR name) {
  if (IS_INTRESOURCE(name)) return LOWORD(name);
  if (name[0] != L'#' || name[1] == L'\0') return -1;
  int value = 0;
  for (const wchar_t* p = name + 1; *p; ++p) {
    if (*p < L'0' || *p > L'9' || value > 0xFFFF) return -1;
    value = value * 10 + (*p - L'0');
  }
  return value <= 0xFFFF ? value : -1;
}

// The table's entry behind a handle that FindResourceW gave out, or null for anything else.
const DataResource* EntryOf(HRSRC handle) {
  const ResourceTable* table = ProgramResources();
  if (!table || !handle) return nullptr;
  auto* entry = reinterpret_cast<const DataResource*>(handle);
  auto data = table->data;
  bool inside = std::ranges::any_of(data, [entry](const DataResource& d) { return &d == entry; });
  return inside ? entry : nullptr;
}

// A string of the table in the user's language. LoadStringW may hand out a pointer to it, so each
// is kept, per language, for the life of the process.
std::wstring_view TranslatedString(std::wstring_view english) {
  static std::mutex mutex;
  static std::map<std::pair<std::string, std::wstring>, std::wstring> kept;
  std::lock_guard lock(mutex);
  auto [entry, added] = kept.try_emplace({ProgramLanguage(), std::wstring(english)});
  if (added) entry->second = ProgramText(english);
  return entry->second;
}

}  // namespace

void RegisterResourceTable(const ResourceTable* table) { g_table.store(table, std::memory_order_release); }

const ResourceTable* ProgramResources() { return g_table.load(std::memory_order_acquire); }

const DialogTemplate* FindDialogTemplate(int id) {
  const ResourceTable* table = ProgramResources();
  if (!table) return nullptr;
  auto found = std::ranges::find(table->dialogs, id, &DialogTemplate::id);
  return found != table->dialogs.end() ? &*found : nullptr;
}

}  // namespace win32::res

using win32::res::DataResource;

// Types are matched by name (ICON, PNG); the program asks for no numbered type.
HRSRC FindResourceW(HMODULE, LPCWSTR lpName, LPCWSTR lpType) {
  const auto* table = win32::res::ProgramResources();
  if (!table || !lpType || IS_INTRESOURCE(lpType)) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  int id = lpName ? win32::res::IntegerResourceName(lpName) : -1;  // -1 matches no entry
  bool typeKnown = false;
  for (const DataResource& entry : table->data) {
    if (!invariant::SameIgnoringCase(entry.type, lpType)) continue;
    typeKnown = true;
    if (entry.id == id) return reinterpret_cast<HRSRC>(const_cast<DataResource*>(&entry));
  }
  SetLastError(typeKnown ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
  return nullptr;
}

DWORD SizeofResource(HMODULE, HRSRC hResInfo) {
  const DataResource* entry = win32::res::EntryOf(hResInfo);
  if (!entry) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return static_cast<DWORD>(entry->bytes.size());
}

// The bytes live in the program's constant data, so "loading" hands out their address, which
// stays valid for the life of the process, and locking is the identity.
HGLOBAL LoadResource(HMODULE, HRSRC hResInfo) {
  const DataResource* entry = win32::res::EntryOf(hResInfo);
  if (!entry) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  return const_cast<std::uint8_t*>(entry->bytes.data());
}

LPVOID LockResource(HGLOBAL hResData) { return hResData; }

// With cchBufferMax 0 the buffer receives a read-only pointer to the text itself, which is not
// terminated; otherwise the text is copied, cut to fit, and always terminated.
int LoadStringW(HINSTANCE, UINT uID, LPWSTR lpBuffer, int cchBufferMax) {
  const auto* table = win32::res::ProgramResources();
  std::wstring_view text;
  bool found = false;
  if (table) {
    auto entry = std::ranges::find(table->strings, uID, &win32::res::StringEntry::id);
    found = entry != table->strings.end();
    if (found) text = win32::res::TranslatedString(entry->text);
  }
  if (!found) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  if (!lpBuffer || cchBufferMax < 0) return 0;
  if (cchBufferMax == 0) {
    *reinterpret_cast<const wchar_t**>(lpBuffer) = found ? text.data() : nullptr;
    return static_cast<int>(text.size());
  }
  size_t copied = std::min(text.size(), static_cast<size_t>(cchBufferMax - 1));
  std::copy_n(text.data(), copied, lpBuffer);
  lpBuffer[copied] = L'\0';
  return static_cast<int>(copied);
}
