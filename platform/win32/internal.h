// Helpers shared by the files of the stand-in layer. The program's own code never includes this.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win32.h"

namespace win32 {

// UTF-8 and UTF-16, lossily: ill-formed input becomes U+FFFD.
std::u16string utf8_to_wide(std::string_view text);
std::string wide_to_utf8(std::u16string_view wide);

// Linux file names as Windows names, exactly reversible: bytes that are not valid UTF-8 become
// the lone surrogates U+DC80 to U+DCFF; a character Windows forbids in names (the controls and
// " * : < > ? \ |) becomes its private-use form, U+F000 plus the character; such a form found
// in the name itself is taken as bytes that are not valid UTF-8, so it cannot read back as the
// forbidden character.
std::u16string name_to_wide(std::string_view bytes);
// The same into `out`, which has room for bytes.size() units; returns the number written.
size_t name_to_wide(std::string_view bytes, char16_t* out);
// The bytes of a Linux name; none when the name holds a unit no Linux name can hold
// (NUL, "/", a lone surrogate that is not an escaped byte).
std::optional<std::string> name_from_wide(std::u16string_view wide);
// The same appended to `out`; false when the name holds such a unit (`out` is then undefined).
bool append_name(std::u16string_view wide, std::string& out);
constexpr char32_t private_use_form = 0xF000;
// The characters Windows forbids in names that a Linux name can hold ("/" and NUL it cannot).
bool forbidden_in_windows_names(char32_t c);
// The character a private-use form in a name stands for; any other character as it is.
char32_t from_private_use_form(char32_t c);

// The Win32 error code for an errno value.
DWORD error_from_errno(int error_number);
// ERROR_FILE_NOT_FOUND when the folder that would hold `linux_path` exists, else
// ERROR_PATH_NOT_FOUND: how Windows tells a missing file from a missing folder on the way.
DWORD missing_file_error(const std::string& linux_path);

// ASCII letters compare without regard to case (environment and registry names).
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

// Length of a NUL-terminated UTF-16 string.
size_t wide_length(LPCWSTR text);

// --- Mounts and the drive map ---------------------------------------------------------------

// One line of /proc/self/mountinfo.
struct mount_entry {
  int id = 0;
  unsigned major = 0;
  unsigned minor = 0;
  std::string mount_point;  // where it is mounted
  std::string fs_type;      // "ext4", "fuseblk", "tmpfs", "nfs4" ...
  std::string source;       // a device, an image file, a server share, or a name
  bool pseudo = false;      // a file system without storage of its own (proc, tmpfs, overlay ...)
  bool network = false;     // a network file system (nfs, cifs, fuse.sshfs ...)
};

std::vector<mount_entry> read_mounts();
// A number that grows whenever the mount table of this process changes: the same number means
// the same table. Where the kernel cannot tell of changes, every call gives a new number.
uint64_t mount_generation();
// The mount that holds `linux_path`; none when the path cannot be looked at.
std::optional<mount_entry> mount_holding(const std::vector<mount_entry>& mounts, const std::string& linux_path);

// One drive letter and what stands behind it.
struct drive_mapping {
  char letter = 0;         // 'A' to 'Z'
  std::string folder;      // the Linux folder that is the drive's root, without trailing "/"
                           // except for "/" itself
  std::string raw_volume;  // the device or image file that \\.\L: opens; empty when none
  mount_entry mount;       // the mount that holds `folder` (empty fields when unknown)
};

// The drive map: from MORVO_LAUFWERKE (`L=/folder[=/raw/volume];...`) when that is set, else
// automatic from the mount table. Cached; rebuilt when the mount table or the variable changes,
// and on every call with `rebuild`.
std::shared_ptr<const std::vector<drive_mapping>> drive_map(bool rebuild = false);
const drive_mapping* find_drive(const std::vector<drive_mapping>& drives, WCHAR letter);
// Whether a mount point is a drive's folder or lies inside one. Only such file systems have a
// recycle bin of their own, at the drive's root, as on Windows.
bool in_a_drive(const std::string& mount_point);

// --- Paths ------------------------------------------------------------------------------------

// A Windows path resolved to Linux.
struct linux_path {
  std::string path;
  bool drive_root = false;                                   // the path names the root of its drive
  std::shared_ptr<const std::vector<drive_mapping>> drives;  // the map it was resolved with
};

// "L:\a\b" (or "\\?\L:\a\b") as a Linux path through the drive map. Relative paths are taken
// from the current folder. Fails with the Win32 error set: ERROR_BAD_NETPATH for server paths,
// ERROR_PATH_NOT_FOUND for unmapped drives, ERROR_INVALID_NAME for names Linux cannot hold.
std::optional<linux_path> resolve_windows_path(std::u16string_view windows_path);
std::optional<std::string> windows_to_linux_path(std::u16string_view windows_path);

// A Linux path as a Windows path ("C:\..."), through the drive whose folder is the longest
// prefix of it; empty when no drive holds it.
std::u16string linux_to_windows_path(std::string_view linux_path);

// The drive letter of a raw volume path "\\.\L:"; none for any other path.
std::optional<WCHAR> raw_volume_letter(std::u16string_view windows_path);

// A path in a form the kernel takes. Linux refuses whole paths of PATH_MAX bytes or more, so a
// longer one is opened component by component: `folder` is then an open descriptor of the folder
// that holds `rest`. For *at calls: openat(p.folder, p.rest.c_str(), ...).
class reachable_path {
 public:
  reachable_path(int folder, std::string rest) : folder(folder), rest(std::move(rest)) {}
  reachable_path(reachable_path&& other) noexcept;
  reachable_path(const reachable_path&) = delete;
  reachable_path& operator=(const reachable_path&) = delete;
  ~reachable_path();

  int folder;  // AT_FDCWD or a descriptor owned by this object
  std::string rest;
};
// Fails with errno set.
std::optional<reachable_path> reach(const std::string& linux_path);
// The names the walks of long paths have handed to the kernel so far, each name of a run counted:
// what the layer's tests weigh a walk by.
extern std::atomic<uint64_t> names_walked;

// --- Elevation --------------------------------------------------------------------------------

// Whether this process runs as root for another user who started it through pkexec
// (PKEXEC_UID names that user).
bool elevated_for_caller();
// A file the elevated process has just created goes to that user, readable by nobody else.
void hand_to_caller(int fd);
// `linux_path` for a call that creates, removes or renames: as `reach` gives it, but for an
// elevated helper as the folder that holds the last name, reached without following any link
// on the way, and that name. A link on the way fails with ELOOP.
std::optional<reachable_path> reach_for_change(const std::string& linux_path);

// --- Handles ----------------------------------------------------------------------------------

// Everything a HANDLE can stand for. CloseHandle destroys the object.
class handle_object {
 public:
  virtual ~handle_object() = default;
};

HANDLE handle_register(std::unique_ptr<handle_object> object);
// The object behind a handle; nullptr (and ERROR_INVALID_HANDLE) when the handle is not open or
// stands for something else.
handle_object* handle_find(HANDLE handle);
template <typename T>
T* handle_as(HANDLE handle) {
  handle_object* object = handle_find(handle);
  T* typed = object ? dynamic_cast<T*>(object) : nullptr;
  if (object && !typed) SetLastError(ERROR_INVALID_HANDLE);
  return typed;
}

// A process or a thread: WaitForSingleObject waits for its end.
class waitable_object : public handle_object {
 public:
  // WAIT_OBJECT_0 once it has ended, WAIT_TIMEOUT, or WAIT_FAILED with the error set.
  virtual DWORD wait(DWORD milliseconds) = 0;
};

// A file, a folder or a raw volume opened by CreateFileW.
class file_object : public handle_object {
 public:
  explicit file_object(int fd) : fd(fd) {}
  ~file_object() override;

  int fd;
  bool directory = false;
  bool raw_volume = false;
  bool readable = false;  // opened with read access (listing a folder needs it)
  std::string linux_path;

  // Listing state of a folder: getdents64 records not yet handed out.
  std::unique_ptr<unsigned char[]> dirents;
  size_t dirents_next = 0;
  size_t dirents_end = 0;
  bool listing_ended = false;
  DWORD listing_error = ERROR_SUCCESS;  // a failure met after entries were already handed out
  bool on_ntfs3g = false;               // the folder lies on an ntfs-3g mount (known once the listing starts)

  // What the NTFS driver knows of a raw volume, read on the first file-system control.
  std::mutex ntfs_lock;
  std::shared_ptr<const struct ntfs_volume> ntfs;
};

// --- File facts -------------------------------------------------------------------------------

// FILETIME ticks for a Linux time; 0 for times before 1601.
uint64_t filetime_from(const struct statx_timestamp& time);

struct windows_attributes {
  DWORD attributes = 0;
  DWORD reparse_tag = 0;  // the tag of a reparse point, else 0
};
// What Windows would report for a file: DIRECTORY, HIDDEN for names that start with a dot,
// SYSTEM for sockets, FIFOs and devices, a symbolic-link reparse point for symbolic links
// (DIRECTORY too when they lead to a folder), a mount-point reparse point for the root of another
// mounted file system (unless `volume_root`: the drive's own root). `folder`/`path_in_folder`
// locate the file for the one further look that symbolic links need.
windows_attributes attributes_of(const struct statx& info, std::string_view name, int folder,
                                 const char* path_in_folder, bool volume_root);

// Whether a folder lies on an ntfs-3g mount.
bool on_ntfs3g(int folder);
// On an ntfs-3g mount, what Windows would list for the entry `name` of `folder`: the attributes
// and the reparse tag the volume records. `info` (the entry's statx) gets the size of the data
// where ntfs-3g shows a file as something else. None when ntfs-3g does not answer.
std::optional<windows_attributes> ntfs3g_attributes(struct statx& info, int folder, const char* name);

}  // namespace win32
