// The mount table of this process (/proc/self/mountinfo), read through libmount.
#include <libmount/libmount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "internal.h"

namespace win32 {

namespace {

bool is_within(std::string_view path, std::string_view folder) {
  if (folder == "/") return !path.empty() && path[0] == '/';
  return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

std::string text_or_empty(const char* text) { return text ? text : ""; }

}  // namespace

std::vector<mount_entry> read_mounts() {
  std::vector<mount_entry> mounts;
  libmnt_table* table = mnt_new_table();
  libmnt_iter* next = mnt_new_iter(MNT_ITER_FORWARD);
  if (table != nullptr && next != nullptr && mnt_table_parse_file(table, "/proc/self/mountinfo") == 0) {
    libmnt_fs* fs = nullptr;
    while (mnt_table_next_fs(table, next, &fs) == 0) {
      mount_entry entry;
      entry.id = mnt_fs_get_id(fs);
      dev_t device = mnt_fs_get_devno(fs);
      entry.major = ::major(device);
      entry.minor = ::minor(device);
      entry.mount_point = text_or_empty(mnt_fs_get_target(fs));
      entry.fs_type = text_or_empty(mnt_fs_get_fstype(fs));
      entry.source = text_or_empty(mnt_fs_get_source(fs));
      entry.pseudo = mnt_fs_is_pseudofs(fs) != 0;
      entry.network = mnt_fs_is_netfs(fs) != 0 && !entry.pseudo;  // nfsd, the server's control folder, is both
      mounts.push_back(std::move(entry));
    }
  }
  mnt_free_iter(next);
  mnt_unref_table(table);
  return mounts;
}

std::optional<mount_entry> mount_holding(const std::vector<mount_entry>& mounts, const std::string& linux_path) {
  // The kernel knows which mount a path lies on; a lexical match is only the fallback for paths
  // it cannot look at.
  auto reachable = reach(linux_path);
  struct statx info {};
  if (reachable && statx(reachable->folder, reachable->rest.c_str(), AT_NO_AUTOMOUNT, STATX_MNT_ID, &info) == 0 &&
      (info.stx_mask & STATX_MNT_ID)) {
    for (const mount_entry& entry : mounts)
      if (static_cast<uint64_t>(entry.id) == info.stx_mnt_id) return entry;
  }
  const mount_entry* best = nullptr;
  for (const mount_entry& entry : mounts)  // later lines cover earlier ones at the same place
    if (is_within(linux_path, entry.mount_point) &&
        (best == nullptr || entry.mount_point.size() >= best->mount_point.size()))
      best = &entry;
  if (best == nullptr) return std::nullopt;
  return *best;
}

uint64_t mount_generation() {
  static std::mutex lock;  // libmount's monitor is not made for several threads at once
  std::lock_guard hold(lock);
  static libmnt_monitor* monitor = [] {
    libmnt_monitor* kernel = mnt_new_monitor();
    if (kernel != nullptr && (mnt_monitor_enable_kernel(kernel, 1) != 0 || mnt_monitor_get_fd(kernel) < 0)) {
      mnt_unref_monitor(kernel);
      kernel = nullptr;
    }
    return kernel;
  }();
  static uint64_t generation = 0;
  // Without a monitor every call is a change, so nothing built on the table is ever trusted.
  if (monitor == nullptr || mnt_monitor_wait(monitor, 0) != 0) {
    if (monitor != nullptr) mnt_monitor_event_cleanup(monitor);
    ++generation;
  }
  return generation;
}

}  // namespace win32
