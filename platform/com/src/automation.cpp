// VARIANT and BSTR: the property bag of a device hands its friendly name out as a BSTR inside a
// VARIANT, and the reader frees it with VariantClear. A BSTR keeps its length in bytes in the
// four bytes in front of its first character, and is always terminated.
#include <com_object.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

constexpr HRESULT kBadVariantType = static_cast<HRESULT>(0x80020008);  // DISP_E_BADVARTYPE
constexpr std::size_t kPrefix = sizeof(std::uint32_t);
static_assert(kPrefix % alignof(OLECHAR) == 0);

std::uint32_t& ByteLengthOf(BSTR bstr) {
  return *reinterpret_cast<std::uint32_t*>(reinterpret_cast<unsigned char*>(bstr) - kPrefix);
}

}  // namespace

BSTR SysAllocString(const OLECHAR* psz) {
  if (!psz) return nullptr;
  const std::size_t length = std::wcslen(psz);
  auto* block = static_cast<unsigned char*>(std::malloc(kPrefix + (length + 1) * sizeof(OLECHAR)));
  if (!block) return nullptr;
  auto bstr = reinterpret_cast<BSTR>(block + kPrefix);
  ByteLengthOf(bstr) = static_cast<std::uint32_t>(length * sizeof(OLECHAR));
  std::memcpy(bstr, psz, (length + 1) * sizeof(OLECHAR));
  return bstr;
}

void SysFreeString(BSTR bstrString) {
  if (bstrString) std::free(reinterpret_cast<unsigned char*>(bstrString) - kPrefix);
}

UINT SysStringLen(BSTR pbstr) { return pbstr ? ByteLengthOf(pbstr) / sizeof(OLECHAR) : 0; }

void VariantInit(VARIANT* pvarg) {
  if (pvarg) pvarg->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* pvarg) {
  if (!pvarg) return E_INVALIDARG;
  switch (pvarg->vt) {
    case VT_EMPTY:
    case VT_I4: break;
    case VT_BSTR: SysFreeString(pvarg->bstrVal); break;
    default: return kBadVariantType;  // a type this layer never makes; leave it alone rather than guess
  }
  pvarg->vt = VT_EMPTY;
  return S_OK;
}
