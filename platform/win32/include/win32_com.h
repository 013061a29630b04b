// Windows API: COM, shell items, the file operation and the recycle bin.
#pragma once

#include "win32_base.h"

typedef struct HWND__* HWND;  // a window handle
typedef DWORD FILEOP_FLAGS;
typedef ULONG SFGAOF;

typedef struct _GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} GUID;
typedef GUID IID;
typedef GUID CLSID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;

inline bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}

// COM error values.
#define CO_E_NOTINITIALIZED (static_cast<HRESULT>(0x800401F0u))
#define REGDB_E_CLASSNOTREG (static_cast<HRESULT>(0x80040154u))
#define CLASS_E_NOAGGREGATION (static_cast<HRESULT>(0x80040110u))
#define COPYENGINE_E_USER_CANCELLED (static_cast<HRESULT>(0x80270000u))

// Apartment models of CoInitializeEx.
#define COINIT_MULTITHREADED 0x0u
#define COINIT_APARTMENTTHREADED 0x2u
#define COINIT_DISABLE_OLE1DDE 0x4u
#define COINIT_SPEED_OVER_MEMORY 0x8u

#define CLSCTX_INPROC_SERVER 0x1u
#define CLSCTX_INPROC_HANDLER 0x2u
#define CLSCTX_LOCAL_SERVER 0x4u
#define CLSCTX_REMOTE_SERVER 0x10u
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
void CoUninitialize();
HRESULT CoCreateInstance(REFCLSID rclsid, struct IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv);
LPVOID CoTaskMemAlloc(size_t cb);
void CoTaskMemFree(LPVOID pv);

// Interfaces (methods in the order of their documented vtables, as far as declared).
struct IUnknown {
  virtual HRESULT QueryInterface(REFIID riid, void** ppvObject) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

struct IBindCtx;
struct IFileOperationProgressSink;

struct IShellItem : IUnknown {
 protected:
  ~IShellItem() = default;
};

struct IFileOperation : IUnknown {
  virtual HRESULT SetOperationFlags(DWORD dwOperationFlags) = 0;
  virtual HRESULT SetOwnerWindow(HWND hwndOwner) = 0;
  virtual HRESULT DeleteItem(IShellItem* psiItem, IFileOperationProgressSink* pfopsItem) = 0;
  virtual HRESULT PerformOperations() = 0;
  virtual HRESULT GetAnyOperationsAborted(BOOL* pfAnyOperationsAborted) = 0;

 protected:
  ~IFileOperation() = default;
};

extern const IID IID_IUnknown;           // {00000000-0000-0000-C000-000000000046}
extern const IID IID_IShellItem;         // {43826D1E-E718-42EE-BC55-A1E261C37BFE}
extern const IID IID_IFileOperation;     // {947AAB5F-0A5C-4C13-B4D6-4BF7836FC9F8}
extern const CLSID CLSID_FileOperation;  // {3AD05575-8857-4850-9277-11B85BDB8E09}

// Operation flags of the file operation.
#define FOF_SILENT 0x0004u
#define FOF_NOCONFIRMATION 0x0010u
#define FOF_ALLOWUNDO 0x0040u
#define FOF_NOERRORUI 0x0400u
#define FOF_WANTNUKEWARNING 0x4000u
#define FOFX_RECYCLEONDELETE 0x00080000u

HRESULT SHCreateItemFromParsingName(PCWSTR pszPath, IBindCtx* pbc, REFIID riid, void** ppv);

// The recycle bin.
#define SHERB_NOCONFIRMATION 0x00000001u
#define SHERB_NOPROGRESSUI 0x00000002u
#define SHERB_NOSOUND 0x00000004u

typedef struct _SHQUERYRBINFO {
  DWORD cbSize;
  int64_t i64Size;
  int64_t i64NumItems;
} SHQUERYRBINFO, *LPSHQUERYRBINFO;

HRESULT SHEmptyRecycleBinW(HWND hwnd, LPCWSTR pszRootPath, DWORD dwFlags);
HRESULT SHQueryRecycleBinW(LPCWSTR pszRootPath, LPSHQUERYRBINFO pSHQueryRBInfo);
