// Media type records owned by the layer: an AM_MEDIA_TYPE whose format block lives in the task
// allocator, as every caller of GetFormat or ConnectionMediaType expects to free it.
#pragma once

#include <dshow.h>

namespace dshow {

// Deep copy into a record the caller frees with FreeMediaType; E_OUTOFMEMORY leaves dst empty.
HRESULT CopyMediaType(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE& src);

// One media type with its own format block.
class MediaType {
 public:
  MediaType();
  explicit MediaType(const AM_MEDIA_TYPE& source);
  MediaType(const MediaType& other);
  MediaType& operator=(const MediaType& other);
  ~MediaType();

  const AM_MEDIA_TYPE& get() const { return type_; }
  bool empty() const;
  void clear();
  // The copy handed to a caller who frees it with FreeMediaType.
  HRESULT CopyTo(AM_MEDIA_TYPE* dst) const { return CopyMediaType(dst, type_); }

 private:
  AM_MEDIA_TYPE type_;
};

}  // namespace dshow
