// The DirectShow surface the capture engine calls: filter graph manager, capture graph builder,
// system device enumerator, the three video renderers, the camera filter's stream configuration
// and picture controls, and error texts.
#pragma once

#include <objbase.h>

// ---- media types ----------------------------------------------------------------------------------
struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  // For RGB, a positive height means the bottom row comes first in memory and a negative one means
  // the top row does, so sizes must be worked out from the absolute value.
  LONG biHeight;
  WORD biPlanes;
  // Bits per pixel averaged over the whole picture, planes included: 16 for YUY2, 24 for RGB24, 12
  // for NV12 and IYUV.
  WORD biBitCount;
  DWORD biCompression;
  // May be 0 for BI_RGB, and must then be computed with each row rounded up to 4 bytes: 6 pixels
  // at 24 bits are 18 bytes, stored as 20.
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
using LPBITMAPINFOHEADER = BITMAPINFOHEADER*;
#define BI_RGB 0L
// Three DWORD colour masks follow the header, so the pixels start 12 bytes later than they do with
// BI_RGB.
#define BI_BITFIELDS 3L

// Layout of the format block when formattype is FORMAT_VideoInfo. Check that and that cbFormat
// covers this struct before casting pbFormat.
struct VIDEOINFOHEADER {
  RECT rcSource;
  RECT rcTarget;
  DWORD dwBitRate;
  DWORD dwBitErrorRate;
  // Duration of one frame in units of 100 ns: 30 frames per second is 10,000,000 / 30 = 333,333.
  // Test for zero before dividing to get a rate.
  REFERENCE_TIME AvgTimePerFrame;
  // Stays last because colour masks or a palette may follow it directly, which makes cbFormat
  // larger than sizeof(VIDEOINFOHEADER).
  BITMAPINFOHEADER bmiHeader;
};

// Plain assignment copies the pbFormat and pUnk pointers, not what they refer to. Two records made
// that way share one block, and freeing both would free it twice; a real copy needs its own block
// and its own reference.
struct AM_MEDIA_TYPE {
  GUID majortype;
  GUID subtype;
  BOOL bFixedSizeSamples;
  BOOL bTemporalCompression;
  // Meaningful when bFixedSizeSamples is set; compressed frames such as MJPEG differ in size from
  // one to the next.
  ULONG lSampleSize;
  GUID formattype;
  IUnknown* pUnk;
  ULONG cbFormat;
  BYTE* pbFormat;  // allocated with CoTaskMemAlloc
};

// Frees the format block and the record itself (both from the task allocator).
void DeleteMediaType(AM_MEDIA_TYPE* pmt);
// For a record the caller holds itself, such as a local filled by ConnectionMediaType: what it
// points to is freed, but the record is not. DeleteMediaType on a local would hand stack memory to
// the allocator.
void FreeMediaType(AM_MEDIA_TYPE& mt);

DEFINE_GUID(MEDIATYPE_Video, 0x73646976, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71);
DEFINE_GUID(MEDIATYPE_Interleaved, 0x73766169, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71);
// The first field is the FOURCC read from its low byte up: 0x59 'Y', 0x55 'U', 0x59 'Y', 0x32 '2'.
// The rest is the tail shared by FOURCC-based media GUIDs, so a subtype can be built from
// biCompression.
DEFINE_GUID(MEDIASUBTYPE_YUY2, 0x32595559, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71);
DEFINE_GUID(MEDIASUBTYPE_NV12, 0x3231564E, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71);
DEFINE_GUID(MEDIASUBTYPE_IYUV, 0x56555949, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71);
DEFINE_GUID(MEDIASUBTYPE_MJPG, 0x47504A4D, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71);
// Uncompressed RGB has no FOURCC, so this GUID does not follow the pattern above and must be
// matched as a whole, with BI_RGB in biCompression.
DEFINE_GUID(MEDIASUBTYPE_RGB24, 0xe436eb7d, 0x524f, 0x11ce, 0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70);
DEFINE_GUID(FORMAT_VideoInfo, 0x05589f80, 0xc356, 0x11ce, 0xbf, 0x01, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a);
DEFINE_GUID(FORMAT_None, 0x0f6417d6, 0xc318, 0x11d0, 0xa4, 0x3f, 0x00, 0xa0, 0xc9, 0x22, 0x31, 0x96);

DEFINE_GUID(PIN_CATEGORY_CAPTURE, 0xfb6c4281, 0x0353, 0x11d1, 0x90, 0x5f, 0x00, 0x00, 0xc0, 0xcc, 0x16, 0xba);
DEFINE_GUID(PIN_CATEGORY_PREVIEW, 0xfb6c4282, 0x0353, 0x11d1, 0x90, 0x5f, 0x00, 0x00, 0xc0, 0xcc, 0x16, 0xba);

// ---- filters and pins ----------------------------------------------------------------------------
enum FILTER_STATE { State_Stopped = 0, State_Paused = 1, State_Running = 2 };
enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };
using OAFilterState = LONG;
using OAHWND = LONG_PTR;
using OAEVENT = LONG_PTR;
using LONG_PTR_T = LONG_PTR;

// The VFW_S_ codes have the top bit clear and so pass SUCCEEDED. Code that must know the state was
// really reached has to compare with S_OK or with these values.
#define VFW_S_STATE_INTERMEDIATE ((HRESULT)0x00040237)
// What a live source leads to in the paused state: it delivers no frames until it runs, so waiting
// longer for the pause to complete does not help.
#define VFW_S_CANT_CUE ((HRESULT)0x00040268)
#define VFW_S_NOPREVIEWPIN ((HRESULT)0x0004027E)
#define VFW_E_NOT_CONNECTED ((HRESULT)0x80040209)
#define VFW_E_NOT_FOUND ((HRESULT)0x80040216)
#define VFW_E_CANNOT_CONNECT ((HRESULT)0x80040217)
#define VFW_E_CANNOT_RENDER ((HRESULT)0x80040218)
#define VFW_E_ALREADY_CONNECTED ((HRESULT)0x80040204)
#define VFW_E_NOT_STOPPED ((HRESULT)0x80040224)
#define VFW_E_WRONG_STATE ((HRESULT)0x80040227)
#define VFW_E_TYPE_NOT_ACCEPTED ((HRESULT)0x8004022A)
#define VFW_E_NO_CAPTURE_HARDWARE ((HRESULT)0x80040258)
#define VFW_E_DUPLICATE_NAME ((HRESULT)0x8004028D)
#define VFW_E_NOT_IN_GRAPH ((HRESULT)0x8004025F)
#define VFW_E_INVALID_MEDIA_TYPE ((HRESULT)0x80040200)

// Declared ahead because the interfaces refer to one another: IBaseFilter takes an IFilterGraph,
// whose AddFilter takes an IBaseFilter. Pointers need no full definition.
struct IFilterGraph;
struct IPin;
struct IEnumPins;

DEFINE_GUID(IID_IPersist, 0x0000010c, 0x0000, 0x0000, 0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
struct IPersist : IUnknown {
  virtual HRESULT GetClassID(CLSID* pClassID) = 0;
};

DEFINE_GUID(IID_IMediaFilter, 0x56a86899, 0x0ad4, 0x11ce, 0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70);
struct IMediaFilter : IPersist {
  virtual HRESULT Stop() = 0;
  virtual HRESULT Pause() = 0;
  // tStart is the reference-clock time at which stream time is zero, so a sample stamped t is due
  // at tStart + t.
  virtual HRESULT Run(REFERENCE_TIME tStart) = 0;
  virtual HRESULT GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) = 0;
};

DEFINE_GUID(IID_IBaseFilter, 0x56a86895, 0x0ad4, 0x11ce, 0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70);
// The order of the virtual methods, inherited ones first, is the binary contract. Inserting or
// reordering one means rebuilding both the filters and their callers.
struct IBaseFilter : IMediaFilter {
  virtual HRESULT EnumPins(IEnumPins** ppEnum) = 0;
  // A null pGraph tells the filter it is leaving. The graph holds a reference on its filters, so a
  // filter keeps this pointer without counting it; otherwise the two would keep each other alive.
  virtual HRESULT JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) = 0;
};

DEFINE_GUID(IID_IPin, 0x56a86891, 0x0ad4, 0x11ce, 0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70);
struct IPin : IUnknown {
  // Called on the output pin, which settles a media type and then offers it to the other pin
  // through ReceiveConnection. A null pmt leaves the type open.
  virtual HRESULT Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) = 0;
  virtual HRESULT ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) = 0;
  // Breaks this pin's side alone; the peer has to be disconnected by its own call.
  virtual HRESULT Disconnect() = 0;
  virtual HRESULT ConnectedTo(IPin** pPin) = 0;
  virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* pmt) = 0;
  virtual HRESULT QueryDirection(PIN_DIRECTION* pPinDir) = 0;
};

DEFINE_GUID(IID_IEnumPins, 0x56a86892, 0x0ad4, 0x11ce, 0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70);
struct IEnumPins : IUnknown {
  // S_FALSE means fewer than cPins were delivered, which ends a one-at-a-time loop. The caller
  // releases each pin it receives.
  virtual HRESULT Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) = 0;
  virtual HRESULT Reset() = 0;
};

// ---- the filter graph manager -----------------------------------------------------------------------
DEFINE_GUID(CLSID_FilterGraph, 0xe436ebb3, 0x524f, 0x11ce, 0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70);

DEFINE_GUID(IID_IFilterGraph, 0x56a8689f, 0x0ad4, 0x11ce, 0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70);
struct IFilterGraph : IUnknown {
  virtual HRESULT AddFilter(IBaseFilter* pFilter, LPCWSTR pName) = 0;
  virtual HRESULT RemoveFilter(IBaseFilter* pFilter) = 0;
  // Joins exactly these two pins with no converting filter put between them, so they must agree on
  // a type themselves.
  virtual HRESULT ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) = 0;
};

DEFINE_GUID(IID_IGraphBuilder, 0x56a868a9, 0x0ad4, 0x11ce, 0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70);
// Adds no methods, but is a separate type with its own IID, so QueryInterface has to answer for
// both IIDs.
struct IGraphBuilder : IFilterGraph {};

DEFINE_GUID(IID_IMediaControl, 0x56a868b1, 0x0ad4, 0x11ce, 0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70);
struct IMediaControl : IUnknown {
  virtual HRESULT Run() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT GetState(LONG msTimeout, OAFilterState* pfs) = 0;
};

DEFINE_GUID(IID_IMediaEvent, 0x56a868b6, 0x0ad4, 0x11ce, 0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70);
struct IMediaEvent : IUnknown {
  // The handle still belongs to the graph: callers wait on it but must not close it.
  virtual HRESULT GetEventHandle(OAEVENT* hEvent) = 0;
};

DEFINE_GUID(IID_IMediaEventEx, 0x56a868c0, 0x0ad4, 0x11ce, 0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70);
struct IMediaEventEx : IMediaEvent {
  // Events arrive as message lMsg with lInstanceData as its lParam. Pass a null window before the
  // real one is destroyed, so that nothing more is sent to it.
  virtual HRESULT SetNotifyWindow(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) = 0;
};

DEFINE_GUID(IID_IVideoWindow, 0x56a868b4, 0x0ad4, 0x11ce, 0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70);
struct IVideoWindow : IUnknown {
  virtual HRESULT put_Owner(OAHWND Owner) = 0;
  virtual HRESULT put_WindowStyle(LONG WindowStyle) = 0;
  virtual HRESULT put_Left(LONG Left) = 0;
  virtual HRESULT put_Width(LONG Width) = 0;
  virtual HRESULT put_Top(LONG Top) = 0;
  virtual HRESULT put_Height(LONG Height) = 0;
};

DEFINE_GUID(IID_IBasicVideo, 0x56a868b5, 0x0ad4, 0x11ce, 0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70);
struct IBasicVideo : IUnknown {
  // Called twice: a null pDIBImage yields the size in bytes, then a buffer of that size receives
  // the header followed by the pixels.
  virtual HRESULT GetCurrentImage(LONG* pBufferSize, LONG* pDIBImage) = 0;
};

// ---- the capture graph builder -------------------------------------------------------------------
DEFINE_GUID(CLSID_CaptureGraphBuilder2, 0xbf87b6e1, 0x8c27, 0x11d0, 0xb3, 0xf0, 0x00, 0xaa, 0x00, 0x37, 0x61, 0xc5);
DEFINE_GUID(IID_ICaptureGraphBuilder2, 0x93e5a4e0, 0x2d50, 0x11d2, 0xab, 0xfa, 0x00, 0xa0, 0xc9, 0xc6, 0xe3, 0x8d);
struct ICaptureGraphBuilder2 : IUnknown {
  virtual HRESULT SetFiltergraph(IGraphBuilder* pfg) = 0;
  virtual HRESULT GetFiltergraph(IGraphBuilder** ppfg) = 0;
  // On success the interface carries a reference that the caller releases.
  virtual HRESULT FindInterface(const GUID* pCategory, const GUID* pType, IBaseFilter* pf, REFIID riid,
                                void** ppint) = 0;
  // Needs SetFiltergraph first. A null pfCompressor means no compression, and a null pfRenderer
  // leaves the choice of renderer to the builder.
  virtual HRESULT RenderStream(const GUID* pCategory, const GUID* pType, IUnknown* pSource, IBaseFilter* pfCompressor,
                               IBaseFilter* pfRenderer) = 0;
};

// ---- device enumeration ---------------------------------------------------------------------------
DEFINE_GUID(CLSID_SystemDeviceEnum, 0x62be5d10, 0x60eb, 0x11d0, 0xbd, 0x3b, 0x00, 0xa0, 0xc9, 0x11, 0xce, 0x86);
DEFINE_GUID(CLSID_VideoInputDeviceCategory, 0x860bb310, 0x5d01, 0x11d0, 0xbd, 0x3b, 0x00, 0xa0, 0xc9, 0x11, 0xce, 0x86);

DEFINE_GUID(IID_IEnumMoniker, 0x00000102, 0x0000, 0x0000, 0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
struct IEnumMoniker : IUnknown {
  virtual HRESULT Next(ULONG celt, IMoniker** rgelt, ULONG* pceltFetched) = 0;
  virtual HRESULT Skip(ULONG celt) = 0;
  virtual HRESULT Reset() = 0;
};

DEFINE_GUID(IID_ICreateDevEnum, 0x29840822, 0x5b84, 0x11d0, 0xbd, 0x3b, 0x00, 0xa0, 0xc9, 0x11, 0xce, 0x86);
struct ICreateDevEnum : IUnknown {
  // An empty category gives S_FALSE with a null enumerator, so SUCCEEDED alone does not make the
  // pointer usable.
  virtual HRESULT CreateClassEnumerator(REFCLSID clsidDeviceClass, IEnumMoniker** ppEnumMoniker, DWORD dwFlags) = 0;
};

// ---- video renderers ---------------------------------------------------------------------------------
DEFINE_GUID(CLSID_VideoRenderer, 0x70e102b0, 0x5556, 0x11ce, 0x97, 0xc0, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a);
DEFINE_GUID(CLSID_VideoRendererDefault, 0x6bc1cffa, 0x8fc1, 0x4261, 0xac, 0x22, 0xcf, 0xb4, 0xcc, 0x38, 0xdb, 0x50);
DEFINE_GUID(CLSID_VideoMixingRenderer9, 0x51b4abf3, 0x748f, 0x4e3b, 0xa2, 0x76, 0xc8, 0x28, 0x33, 0x0e, 0x92, 0x6a);

enum VMRMode { VMRMode_Windowed = 0x1, VMRMode_Windowless = 0x2, VMRMode_Renderless = 0x4 };
enum VMR9Mode { VMR9Mode_Windowed = 0x1, VMR9Mode_Windowless = 0x2, VMR9Mode_Renderless = 0x4 };

DEFINE_GUID(IID_IVMRFilterConfig, 0x9e5530c5, 0x7034, 0x48b4, 0xbb, 0x46, 0x0b, 0x8a, 0x6e, 0xfc, 0x8e, 0x36);
struct IVMRFilterConfig : IUnknown {
  virtual HRESULT SetNumberOfStreams(DWORD dwMaxStreams) = 0;
  // Has to be called before the renderer's pins are connected, and windowless mode has to be set
  // before the windowless control is used.
  virtual HRESULT SetRenderingMode(DWORD Mode) = 0;
};

DEFINE_GUID(IID_IVMRFilterConfig9, 0x5a804648, 0x4f66, 0x4867, 0x9c, 0x43, 0x4f, 0x5c, 0x82, 0x2c, 0xf1, 0xb8);
// Same methods as IVMRFilterConfig, yet an unrelated type with its own IID; a pointer to one
// cannot stand in for the other.
struct IVMRFilterConfig9 : IUnknown {
  virtual HRESULT SetNumberOfStreams(DWORD dwMaxStreams) = 0;
  virtual HRESULT SetRenderingMode(DWORD Mode) = 0;
};

DEFINE_GUID(IID_IVMRWindowlessControl, 0x0eb1088c, 0x4dcd, 0x46f0, 0x87, 0x8f, 0x39, 0xda, 0xe8, 0x6a, 0x51, 0xb7);
struct IVMRWindowlessControl : IUnknown {
  // The const applies to the pointers, not to the rectangles, so the signature does not stop an
  // implementation from writing to them. A null source rectangle means the whole picture.
  virtual HRESULT SetVideoPosition(const LPRECT lpSRCRect, const LPRECT lpDSTRect) = 0;
  virtual HRESULT SetVideoClippingWindow(HWND hwnd) = 0;
  virtual HRESULT RepaintVideo(HWND hwnd, HDC hdc) = 0;
  // The picture is one task-allocator block, a BITMAPINFOHEADER followed by the pixels, which the
  // caller frees with CoTaskMemFree.
  virtual HRESULT GetCurrentImage(BYTE** lpDib) = 0;
  virtual HRESULT SetBorderColor(COLORREF Clr) = 0;
};

DEFINE_GUID(IID_IVMRWindowlessControl9, 0x8f537d09, 0xf85e, 0x4414, 0xb2, 0x3b, 0x50, 0x2e, 0x54, 0xc7, 0x99, 0x27);
struct IVMRWindowlessControl9 : IUnknown {
  virtual HRESULT SetVideoPosition(const LPRECT lpSRCRect, const LPRECT lpDSTRect) = 0;
  virtual HRESULT SetVideoClippingWindow(HWND hwnd) = 0;
  virtual HRESULT RepaintVideo(HWND hwnd, HDC hdc) = 0;
  virtual HRESULT GetCurrentImage(BYTE** lpDib) = 0;
  virtual HRESULT SetBorderColor(COLORREF Clr) = 0;
};

// ---- the camera filter's stream configuration and picture controls --------------------------------
DEFINE_GUID(IID_IAMStreamConfig, 0xc6e13340, 0x30ac, 0x11d0, 0xa1, 0x8c, 0x00, 0xa0, 0xc9, 0x11, 0x89, 0x56);
struct IAMStreamConfig : IUnknown {
  virtual HRESULT SetFormat(AM_MEDIA_TYPE* pmt) = 0;
  // Allocates the record and its format block. The usual round is to get it, change the size or
  // frame time, pass it to SetFormat, then release it with DeleteMediaType.
  virtual HRESULT GetFormat(AM_MEDIA_TYPE** ppmt) = 0;
};

enum VideoProcAmpProperty {
  VideoProcAmp_Brightness = 0,
  VideoProcAmp_Contrast = 1,
};
// Bits, so pCapsFlags may hold both (0x1 | 0x2 = 0x3), while Set takes the one mode wanted.
enum VideoProcAmpFlags { VideoProcAmp_Flags_Auto = 0x1, VideoProcAmp_Flags_Manual = 0x2 };

DEFINE_GUID(IID_IAMVideoProcAmp, 0xc6e13360, 0x30ac, 0x11d0, 0xa1, 0x8c, 0x00, 0xa0, 0xc9, 0x11, 0x89, 0x56);
struct IAMVideoProcAmp : IUnknown {
  // Valid values are the minimum plus whole steps: from -10 with step 5 they are -10, -5, 0 and so
  // on. The test cameras can report a step of 0 or a default above the maximum, so check both
  // before dividing or applying them.
  virtual HRESULT GetRange(LONG Property, LONG* pMin, LONG* pMax, LONG* pSteppingDelta, LONG* pDefault,
                           LONG* pCapsFlags) = 0;
  virtual HRESULT Set(LONG Property, LONG lValue, LONG Flags) = 0;
  virtual HRESULT Get(LONG Property, LONG* lValue, LONG* Flags) = 0;
};

// ---- error texts -------------------------------------------------------------------------------------
// Copies the text of a code into pBuffer (at most MaxLen characters with the terminator) and gives
// its length, or 0 when no text is known for the code.
DWORD AMGetErrorTextW(HRESULT hr, WCHAR* pBuffer, DWORD MaxLen);
