// The table of open handles: a HANDLE is the address of its object, valid while registered.
#include <unistd.h>

#include <mutex>
#include <unordered_map>

#include "internal.h"

namespace win32 {

namespace {

std::mutex table_lock;
std::unordered_map<HANDLE, std::unique_ptr<handle_object>>& table() {
  static auto* open = new std::unordered_map<HANDLE, std::unique_ptr<handle_object>>();
  return *open;
}

}  // namespace

HANDLE handle_register(std::unique_ptr<handle_object> object) {
  HANDLE handle = object.get();
  std::lock_guard lock(table_lock);
  table().emplace(handle, std::move(object));
  return handle;
}

handle_object* handle_find(HANDLE handle) {
  std::lock_guard lock(table_lock);
  auto found = table().find(handle);
  if (found == table().end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return found->second.get();
}

file_object::~file_object() {
  if (fd >= 0) close(fd);
}

}  // namespace win32

BOOL CloseHandle(HANDLE hObject) {
  std::unique_ptr<win32::handle_object> object;
  {
    std::lock_guard lock(win32::table_lock);
    auto found = win32::table().find(hObject);
    if (found == win32::table().end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    object = std::move(found->second);
    win32::table().erase(found);
  }
  return TRUE;  // the object is destroyed outside the lock
}
