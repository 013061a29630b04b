// The desktop trash as freedesktop.org lays it out, which stands in for the
// recycle bin: the home trash under $XDG_DATA_HOME/Trash and the trash folders in the top
// folders of other file systems, of those alone whose top folder is a drive's folder or lies
// inside one. Items only ever move by rename; nothing is copied or destroyed on the way in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "win32_base.h"

namespace win32::trash {

struct move_result {
  DWORD error = ERROR_SUCCESS;  // ERROR_SUCCESS when the item now lies in a trash
  bool no_trash = false;        // no trash on the item's own file system could take it
};

// Moves the item at the absolute Linux path into the trash of its file system. An item that is
// or holds a socket is refused (ERROR_SHARING_VIOLATION), like a file in use on Windows.
move_result move(const std::string& linux_path);

// The trash folders of the current user that exist now and that the drives reach (home trash
// first). With a volume, only those on the file system that holds that Linux path.
std::vector<std::string> folders(const std::optional<std::string>& volume = std::nullopt);

struct totals {
  uint64_t items = 0;
  uint64_t bytes = 0;
};
// Counts the items of the trash folders and their bytes, never following links.
totals count(const std::vector<std::string>& trash_folders);
// Removes every item of the trash folders with its .trashinfo file; links are removed as links and
// nothing outside the trash folders is touched. False when anything could not be removed.
bool empty(const std::vector<std::string>& trash_folders);

// The root of the mount that holds an existing absolute path (the path itself for a mount point).
std::optional<std::string> mount_root(const std::string& linux_path);
// An identity of the mount that holds an existing path (links not followed).
std::optional<uint64_t> mount_id(const std::string& linux_path, bool follow = false);

// The path with ".", ".." and repeated slashes folded away; relative paths are taken from the
// current folder.
std::string normalise(const std::string& linux_path);

}  // namespace win32::trash
