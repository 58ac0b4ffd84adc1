// The COM surface: GUIDs, IUnknown, apartments, object creation, the task allocator, streams
// over global memory, the running-object table with item monikers, VARIANT/BSTR and property bags.
#pragma once

#include <windows.h>

#include <compare>
#include <cstring>

// ---- GUIDs ---------------------------------------------------------------------------------------
struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
  // Comparing raw bytes works because the members leave no padding: 4 + 2 + 2 + 8 = 16 bytes. A
  // member that introduced padding could make equal GUIDs compare unequal.
  friend bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using LPCLSID = CLSID*;

// Being inline, the constant can be defined in a header that many sources include; being
// constexpr, it is ready before static initialisers run, which is when layers register their
// classes.
#define DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  inline constexpr GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}

inline bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
#define IsEqualIID(a, b) IsEqualGUID(a, b)
#define IsEqualCLSID(a, b) IsEqualGUID(a, b)

using OLECHAR = wchar_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using BSTR = OLECHAR*;
using REFERENCE_TIME = LONGLONG;

#define STDMETHODCALLTYPE
// The parameter list follows the macro call, so STDMETHOD(Foo)(THIS_ int x) PURE becomes virtual
// HRESULT Foo(int x) = 0.
#define STDMETHOD(method) virtual HRESULT method
#define STDMETHOD_(type, method) virtual type method
#define PURE = 0
#define THIS_
#define THIS void

// ---- IUnknown ----------------------------------------------------------------------------------
DEFINE_GUID(IID_IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

struct IUnknown {
  // A successful call adds a reference that the caller must Release. com::Object clears *ppvObject
  // before its lookup, so an unknown IID leaves null there.
  virtual HRESULT QueryInterface(REFIID riid, void** ppvObject) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;  // objects go through Release, never through delete on an interface
};
using LPUNKNOWN = IUnknown*;

// ---- apartments and creation ---------------------------------------------------------------------
#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER)

#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110)
#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0)
#define MK_E_UNAVAILABLE ((HRESULT)0x800401E3)
#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106)
#define STG_E_INVALIDFUNCTION ((HRESULT)0x80030001)

HRESULT CoInitialize(LPVOID pvReserved);
void CoUninitialize();
// pUnkOuter must be null, and this is checked before the class lookup. dwClsContext is ignored:
// whatever its value, the class comes from the in-process registry.
HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv);

// ---- the task allocator ---------------------------------------------------------------------------
DEFINE_GUID(IID_IMalloc, 0x00000002, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
struct IMalloc : IUnknown {
  virtual void* Alloc(SIZE_T cb) = 0;
  virtual void* Realloc(void* pv, SIZE_T cb) = 0;
  virtual void Free(void* pv) = 0;
  virtual SIZE_T GetSize(void* pv) = 0;
  virtual int DidAlloc(void* pv) = 0;
  virtual void HeapMinimize() = 0;
};
using LPMALLOC = IMalloc*;

LPVOID CoTaskMemAlloc(SIZE_T cb);
LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
void CoTaskMemFree(LPVOID pv);
HRESULT CoGetMalloc(DWORD dwMemContext, LPMALLOC* ppMalloc);

// ---- streams ---------------------------------------------------------------------------------------
union LARGE_INTEGER {
  LONGLONG QuadPart;
};
union ULARGE_INTEGER {
  ULONGLONG QuadPart;
};
#define STREAM_SEEK_SET 0
#define STREAM_SEEK_CUR 1
#define STREAM_SEEK_END 2
#define STATFLAG_NONAME 1
struct STATSTG {
  LPOLESTR pwcsName;
  DWORD type;
  ULARGE_INTEGER cbSize;
};

DEFINE_GUID(IID_ISequentialStream, 0x0c733a30, 0x2a1c, 0x11ce, 0xad, 0xe5, 0x00, 0xaa, 0x00, 0x44, 0x77, 0x3d);
DEFINE_GUID(IID_IStream, 0x0000000c, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
struct ISequentialStream : IUnknown {
  // A short read still returns S_OK in the global-memory stream, so the end of the data shows only
  // as *pcbRead being less than cb.
  virtual HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) = 0;
  virtual HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) = 0;
};
struct IStream : ISequentialStream {
  // In a 100-byte global-memory stream, moving -10 from STREAM_SEEK_END gives position 90, and a
  // Read of 20 then yields 10 bytes. A target below zero fails and leaves the position unchanged.
  virtual HRESULT Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) = 0;
  virtual HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) = 0;
};
using LPSTREAM = IStream*;

// The size is taken once, at creation. With fDeleteOnRelease set, the stream owns the block and
// frees it on its last Release; otherwise the caller must keep the block alive until then and free
// it afterwards.
HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, LPSTREAM* ppstm);
// The block behind a stream made by CreateStreamOnHGlobal; E_INVALIDARG for any other stream.
HRESULT GetHGlobalFromStream(LPSTREAM pstm, HGLOBAL* phglobal);

// ---- monikers and the running-object table ----------------------------------------------------------
struct IBindCtx;
struct IErrorLog;

DEFINE_GUID(IID_IMoniker, 0x0000000f, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
struct IMoniker : IUnknown {
  virtual HRESULT BindToObject(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riidResult, void** ppvResult) = 0;
  virtual HRESULT BindToStorage(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riid, void** ppvObj) = 0;
  virtual HRESULT GetDisplayName(IBindCtx* pbc, IMoniker* pmkToLeft, LPOLESTR* ppszDisplayName) = 0;
};
using LPMONIKER = IMoniker*;

HRESULT CreateItemMoniker(LPCOLESTR lpszDelim, LPCOLESTR lpszItem, LPMONIKER* ppmk);

#define ROTFLAGS_REGISTRATIONKEEPSALIVE 0x1
DEFINE_GUID(IID_IRunningObjectTable, 0x00000010, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
struct IRunningObjectTable : IUnknown {
  virtual HRESULT Register(DWORD grfFlags, IUnknown* punkObject, IMoniker* pmkObjectName, DWORD* pdwRegister) = 0;
  virtual HRESULT Revoke(DWORD dwRegister) = 0;
  virtual HRESULT IsRunning(IMoniker* pmkObjectName) = 0;
  virtual HRESULT GetObject(IMoniker* pmkObjectName, IUnknown** ppunkObject) = 0;
};
using LPRUNNINGOBJECTTABLE = IRunningObjectTable*;

HRESULT GetRunningObjectTable(DWORD reserved, LPRUNNINGOBJECTTABLE* pprot);

// ---- automation values ---------------------------------------------------------------------------
using VARTYPE = USHORT;
#define VT_EMPTY 0
#define VT_I4 3
#define VT_BSTR 8
// vt tells which union member is valid. Run VariantInit before first use: a leftover vt of 8 would
// make VariantClear free whatever bstrVal happens to hold.
struct VARIANT {
  VARTYPE vt;
  union {
    LONG lVal;
    BSTR bstrVal;
  };
};
void VariantInit(VARIANT* pvarg);
// Resets vt to VT_EMPTY on success, so clearing twice does not free a string twice. An unknown
// type returns an error with vt unchanged.
HRESULT VariantClear(VARIANT* pvarg);
// Returns null for null input or when memory runs out. With a 4-byte OLECHAR, "abc" takes 4 + 16 =
// 20 bytes and stores 12 as its length. The result points past the block's start, so release it
// with SysFreeString, not free.
BSTR SysAllocString(const OLECHAR* psz);
void SysFreeString(BSTR bstrString);
// Divides the stored byte length by the character size, 12 / 4 = 3 for that string, without
// scanning for the terminator; null gives 0.
UINT SysStringLen(BSTR pbstr);

DEFINE_GUID(IID_IPropertyBag, 0x55272a00, 0x42cb, 0x11ce, 0x81, 0x35, 0x00, 0xaa, 0x00, 0x4b, 0xb8, 0x51);
struct IPropertyBag : IUnknown {
  virtual HRESULT Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog* pErrorLog) = 0;
  virtual HRESULT Write(LPCOLESTR pszPropName, VARIANT* pVar) = 0;
};
