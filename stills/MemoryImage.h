// CMemoryImage: a decoded GDI+ image together with the memory block it was decoded from.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <gdiplus.h>

class CDC;
class CRect;

class CMemoryImage {
 public:
  CMemoryImage();
  ~CMemoryImage();
  CMemoryImage(const CMemoryImage&) = delete;
  CMemoryImage& operator=(const CMemoryImage&) = delete;

  BOOL LoadFromMemory(const BYTE* pData, DWORD nSize);
  BOOL LoadFromResource(UINT nID);
  BOOL Draw(CDC* pDC, const CRect& rect);

  static int GetJpegEncoderClsid(CLSID* pClsid);

  // The image may read from the block at any time until it is deleted, so the image always
  // goes first and the block after it.
  Gdiplus::Image* m_pImage;
  HGLOBAL m_hMemory;

 private:
  void Empty();
  BOOL LoadFromCopy(const void* pData, DWORD nSize);
};
