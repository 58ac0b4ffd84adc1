/*
 * Frees, empties and deep-copies media type records, so that each copy has a format block of its
 * own and its own reference on pUnk.
 */
#include "mediatype.h"

#include <cstring>

void FreeMediaType(AM_MEDIA_TYPE& mt) {
  if (mt.pbFormat) CoTaskMemFree(mt.pbFormat);
  // The fields are reset so that freeing the same record again does nothing.
  mt.pbFormat = nullptr;
  mt.cbFormat = 0;
  if (mt.pUnk) mt.pUnk->Release();
  mt.pUnk = nullptr;
}

void DeleteMediaType(AM_MEDIA_TYPE* pmt) {
  if (!pmt) return;
  FreeMediaType(*pmt);
  CoTaskMemFree(pmt);
}

namespace dshow {

HRESULT CopyMediaType(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE& src) {
  if (!dst) return E_POINTER;
  *dst = src;
  // The assignment above copied src's pointer, and a block freed through both records would be
  // freed twice.
  dst->pbFormat = nullptr;
  dst->cbFormat = 0;
  if (src.cbFormat && src.pbFormat) {
    dst->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(src.cbFormat));
    if (!dst->pbFormat) {
      // No reference has been taken yet, so FreeMediaType must find nothing to release here.
      dst->pUnk = nullptr;
      return E_OUTOFMEMORY;
    }
    std::memcpy(dst->pbFormat, src.pbFormat, src.cbFormat);
    dst->cbFormat = src.cbFormat;
  }
  if (dst->pUnk) dst->pUnk->AddRef();
  return S_OK;
}

MediaType::MediaType() { std::memset(&type_, 0, sizeof type_); }

MediaType::MediaType(const AM_MEDIA_TYPE& source) : MediaType() { CopyMediaType(&type_, source); }

MediaType::MediaType(const MediaType& other) : MediaType(other.type_) {}

MediaType& MediaType::operator=(const MediaType& other) {
  if (this != &other) {
    clear();
    CopyMediaType(&type_, other.type_);
  }
  return *this;
}

MediaType::~MediaType() { FreeMediaType(type_); }

bool MediaType::empty() const { return type_.majortype == GUID{}; }

void MediaType::clear() {
  FreeMediaType(type_);
  std::memset(&type_, 0, sizeof type_);
}

}  // namespace dshow
