// COM apartments, shell items, the file operation over the trash, and the recycle-bin calls.
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "internal.h"
#include "trash.h"
#include "win32_com.h"

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IShellItem = {0x43826D1E, 0xE718, 0x42EE, {0xBC, 0x55, 0xA1, 0xE2, 0x61, 0xC3, 0x7B, 0xFE}};
const IID IID_IFileOperation = {0x947AAB5F, 0x0A5C, 0x4C13, {0xB4, 0xD6, 0x4B, 0xF7, 0x83, 0x6F, 0xC9, 0xF8}};
const CLSID CLSID_FileOperation = {0x3AD05575, 0x8857, 0x4850, {0x92, 0x77, 0x11, 0xB8, 0x5B, 0xDB, 0x8E, 0x09}};

namespace {

// The COM state of one thread: how often it was initialised, and in which apartment model.
struct apartment {
  unsigned count = 0;
  bool single_threaded = false;
};
thread_local apartment this_thread;

// Reference counting shared by the layer's COM objects.
template <typename Interface>
class com_object : public Interface {
 public:
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    ULONG left = --references_;
    if (left == 0) destroy();
    return left;
  }

 protected:
  virtual void destroy() = 0;

 private:
  std::atomic<ULONG> references_{1};
};

class shell_item final : public com_object<IShellItem> {
 public:
  explicit shell_item(std::string path) : linux_path(std::move(path)) {}

  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IShellItem) {
      AddRef();
      *out = static_cast<IShellItem*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }

  const std::string linux_path;

 private:
  void destroy() override { delete this; }
};

// The shell's file operation. Only deletion is offered; with FOFX_RECYCLEONDELETE or
// FOF_ALLOWUNDO a deleted item moves into the trash of its file system. Nothing is ever destroyed:
// an item that no trash can take is kept, and the operation counts as aborted, as when the user
// declines the question Windows asks before it destroys an item.
class file_operation final : public com_object<IFileOperation> {
 public:
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IFileOperation) {
      AddRef();
      *out = static_cast<IFileOperation*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }

  HRESULT SetOperationFlags(DWORD flags) override {
    flags_ = flags;
    return S_OK;
  }

  HRESULT SetOwnerWindow(HWND) override { return S_OK; }

  HRESULT DeleteItem(IShellItem* item, IFileOperationProgressSink*) override {
    auto* ours = dynamic_cast<shell_item*>(item);
    if (ours == nullptr) return E_INVALIDARG;
    queued_.push_back(ours->linux_path);
    return S_OK;
  }

  HRESULT PerformOperations() override {
    if (queued_.empty()) return E_UNEXPECTED;
    HRESULT result = S_OK;
    bool recycle = (flags_ & (FOFX_RECYCLEONDELETE | FOF_ALLOWUNDO)) != 0;
    for (const auto& path : queued_) {
      win32::trash::move_result moved;
      if (recycle)
        moved = win32::trash::move(path);
      else
        moved = {ERROR_CANCELLED, true};  // would be destroyed
      if (moved.no_trash) aborted_ = true;
      if (moved.error != ERROR_SUCCESS && result == S_OK)
        result = moved.no_trash ? COPYENGINE_E_USER_CANCELLED : HRESULT_FROM_WIN32(moved.error);
    }
    queued_.clear();
    return result;
  }

  HRESULT GetAnyOperationsAborted(BOOL* aborted) override {
    if (aborted == nullptr) return E_POINTER;
    *aborted = aborted_ ? TRUE : FALSE;
    return S_OK;
  }

 private:
  void destroy() override { delete this; }

  DWORD flags_ = 0;
  std::vector<std::string> queued_;
  bool aborted_ = false;
};

// The Linux path of a Windows path handed to the shell; fails with the HRESULT to answer.
std::optional<std::string> shell_path(PCWSTR path, HRESULT& failure) {
  if (path == nullptr) {
    failure = E_INVALIDARG;
    return std::nullopt;
  }
  auto linux_path = win32::windows_to_linux_path(std::u16string_view(path, win32::wide_length(path)));
  if (!linux_path) failure = HRESULT_FROM_WIN32(GetLastError());
  return linux_path;
}

}  // namespace

HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit) {
  if (pvReserved != nullptr) return E_INVALIDARG;
  bool single = (dwCoInit & COINIT_APARTMENTTHREADED) != 0;
  if (this_thread.count > 0) {
    if (this_thread.single_threaded != single) return RPC_E_CHANGED_MODE;
    ++this_thread.count;
    return S_FALSE;
  }
  this_thread = {1, single};
  return S_OK;
}

void CoUninitialize() {
  if (this_thread.count > 0) --this_thread.count;
}

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (this_thread.count == 0) return CO_E_NOTINITIALIZED;
  if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
  if (!(rclsid == CLSID_FileOperation) || (dwClsContext & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
  auto* object = new file_operation;
  HRESULT result = object->QueryInterface(riid, ppv);
  object->Release();
  return result;
}

LPVOID CoTaskMemAlloc(size_t cb) { return std::malloc(cb == 0 ? 1 : cb); }

void CoTaskMemFree(LPVOID pv) { std::free(pv); }

HRESULT SHCreateItemFromParsingName(PCWSTR pszPath, IBindCtx*, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  HRESULT failure = S_OK;
  auto linux_path = shell_path(pszPath, failure);
  if (!linux_path) return failure;
  auto reachable = win32::reach(*linux_path);
  struct stat info {};
  if (!reachable || fstatat(reachable->folder, reachable->rest.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return HRESULT_FROM_WIN32(errno == ENOENT ? win32::missing_file_error(*linux_path)
                                              : win32::error_from_errno(errno));
  auto* item = new shell_item(win32::trash::normalise(*linux_path));
  HRESULT result = item->QueryInterface(riid, ppv);
  item->Release();
  return result;
}

namespace {

// The trash folders a recycle-bin call covers: all of them, or those of one volume.
std::optional<std::vector<std::string>> bins_of(LPCWSTR root, HRESULT& failure) {
  if (root == nullptr || root[0] == 0) return win32::trash::folders();
  auto linux_path = shell_path(root, failure);
  if (!linux_path) return std::nullopt;
  auto mount = win32::trash::mount_root(*linux_path);
  if (!mount) {
    failure = HRESULT_FROM_WIN32(win32::error_from_errno(errno));
    return std::nullopt;
  }
  return win32::trash::folders(*mount);
}

}  // namespace

HRESULT SHEmptyRecycleBinW(HWND, LPCWSTR pszRootPath, DWORD) {
  HRESULT failure = E_FAIL;
  auto bins = bins_of(pszRootPath, failure);
  if (!bins) return failure;
  return win32::trash::empty(*bins) ? S_OK : E_FAIL;
}

HRESULT SHQueryRecycleBinW(LPCWSTR pszRootPath, LPSHQUERYRBINFO pSHQueryRBInfo) {
  if (pSHQueryRBInfo == nullptr || pSHQueryRBInfo->cbSize != sizeof(SHQUERYRBINFO)) return E_INVALIDARG;
  HRESULT failure = E_FAIL;
  auto bins = bins_of(pszRootPath, failure);
  if (!bins) return failure;
  auto totals = win32::trash::count(*bins);
  pSHQueryRBInfo->i64Size = static_cast<int64_t>(totals.bytes);
  pSHQueryRBInfo->i64NumItems = static_cast<int64_t>(totals.items);
  return S_OK;
}
