// The drive map: which Linux folder each drive letter stands for.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <set>
#include <utility>

#include "internal.h"

namespace win32 {

namespace {

using drive_list = std::vector<drive_mapping>;

bool is_below(std::string_view path, std::string_view folder) {
  return path == folder ||
         (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/');
}

bool is_regular_file(const std::string& path) {
  struct stat info {};
  return !path.empty() && path[0] == '/' && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool is_block_device(const std::string& path) {
  struct stat info {};
  return !path.empty() && path[0] == '/' && stat(path.c_str(), &info) == 0 && S_ISBLK(info.st_mode);
}

// File systems a user would call a drive: on block devices, ntfs-3g mounts of a device or of
// an image file, network and optical file systems. libmount takes every mount of type "fuse" for
// a pseudo file system, yet ntfs-3g mounts an image file with that type; squashfs and erofs, which
// libmount takes for real ones, hold images of system parts (snaps, containers).
bool is_drive_like(const mount_entry& mount) {
  if (mount.fs_type == "squashfs" || mount.fs_type == "erofs") return false;
  if (is_below(mount.mount_point, "/boot") || is_below(mount.mount_point, "/efi")) return false;
  struct stat point {};  // a file mounted over a file (as containers do with /etc/hosts) is no drive
  if (stat(mount.mount_point.c_str(), &point) != 0 || !S_ISDIR(point.st_mode)) return false;
  if (mount.network || mount.fs_type == "iso9660" || mount.fs_type == "udf") return true;
  if (mount.fs_type == "fuseblk") return true;
  if (mount.fs_type == "fuse" || mount.fs_type.starts_with("fuse.")) return is_regular_file(mount.source);
  return !mount.pseudo && mount.major != 0;
}

// The device or image file a mount was made from, for raw access to it.
std::string raw_source(const mount_entry& mount) {
  return is_block_device(mount.source) || is_regular_file(mount.source) ? mount.source : std::string();
}

drive_list automatic_map(const std::vector<mount_entry>& mounts) {
  drive_list drives;
  std::set<std::pair<unsigned, unsigned>> devices;
  const mount_entry* root = nullptr;
  for (const mount_entry& entry : mounts)
    if (entry.mount_point == "/") root = &entry;  // the last one is the one in effect
  if (root != nullptr) {
    drives.push_back({'C', "/", raw_source(*root), *root});
    devices.insert({root->major, root->minor});
  }
  std::vector<const mount_entry*> candidates;
  for (const mount_entry& entry : mounts)
    if (entry.mount_point != "/" && is_drive_like(entry)) candidates.push_back(&entry);
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const mount_entry* a, const mount_entry* b) { return a->mount_point < b->mount_point; });
  char letter = 'D';
  for (const mount_entry* entry : candidates) {
    if (letter > 'Z') break;
    // A bind mount repeats part of a drive that is mapped already.
    if (!devices.insert({entry->major, entry->minor}).second) continue;
    drives.push_back({letter++, entry->mount_point, raw_source(*entry), *entry});
  }
  return drives;
}

std::string without_trailing_slashes(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// MORVO_LAUFWERKE: "L=/folder" or "L=/folder=/raw/volume", separated by ";". Items of another
// form are left out; a letter named twice keeps its first folder.
drive_list map_from_variable(std::string_view value, const std::vector<mount_entry>& mounts) {
  drive_list drives;
  while (!value.empty()) {
    size_t end = value.find(';');
    std::string_view item = value.substr(0, end);
    value = end == std::string_view::npos ? std::string_view() : value.substr(end + 1);
    if (item.size() < 3 || item[1] != '=' || item[2] != '/') continue;
    char letter = item[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z' || find_drive(drives, static_cast<WCHAR>(letter)) != nullptr) continue;
    std::string_view rest = item.substr(2);
    size_t split = rest.find('=');
    drive_mapping drive;
    drive.letter = letter;
    drive.folder = without_trailing_slashes(std::string(rest.substr(0, split)));
    if (split != std::string_view::npos) drive.raw_volume = std::string(rest.substr(split + 1));
    if (auto mount = mount_holding(mounts, drive.folder)) drive.mount = std::move(*mount);
    drives.push_back(std::move(drive));
  }
  std::sort(drives.begin(), drives.end(),
            [](const drive_mapping& a, const drive_mapping& b) { return a.letter < b.letter; });
  return drives;
}

struct cached_map {
  std::optional<std::string> variable;  // MORVO_LAUFWERKE as it was when the map was built
  uint64_t mounts = 0;                  // the mount table's generation it was built from
  drive_list drives;
};

std::optional<std::string> variable_now() {
  const char* value = std::getenv("MORVO_LAUFWERKE");
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::mutex rebuild_lock;
std::mutex current_lock;  // guards `current` itself; readers copy the pointer and let go
std::shared_ptr<const cached_map> current;

}  // namespace

std::shared_ptr<const drive_list> drive_map(bool rebuild) {
  std::shared_ptr<const cached_map> map;
  {
    std::lock_guard lock(current_lock);
    map = current;
  }
  std::optional<std::string> variable = variable_now();
  const uint64_t generation = mount_generation();
  if (rebuild || !map || map->mounts != generation || map->variable != variable) {
    std::lock_guard lock(rebuild_lock);
    auto fresh = std::make_shared<cached_map>();
    std::vector<mount_entry> mounts = read_mounts();
    fresh->variable = variable;
    fresh->mounts = generation;
    fresh->drives = variable ? map_from_variable(*variable, mounts) : automatic_map(mounts);
    map = fresh;
    std::lock_guard publish(current_lock);
    current = map;
  }
  return std::shared_ptr<const drive_list>(map, &map->drives);
}

const drive_mapping* find_drive(const std::vector<drive_mapping>& drives, WCHAR letter) {
  if (letter >= u'a' && letter <= u'z') letter = static_cast<WCHAR>(letter - u'a' + u'A');
  for (const drive_mapping& drive : drives)
    if (static_cast<unsigned char>(drive.letter) == letter) return &drive;
  return nullptr;
}

bool in_a_drive(const std::string& mount_point) {
  auto drives = drive_map();
  for (const drive_mapping& drive : *drives) {
    // Mount points are real paths; a drive's folder may be named through a link.
    std::string folder = drive.folder;
    if (char* real = realpath(folder.c_str(), nullptr)) {
      folder = real;
      free(real);
    }
    if (folder == "/" || is_below(mount_point, folder)) return true;
  }
  return false;
}

}  // namespace win32
