/*
 * Wraps POSIX calls to look at paths, list folders, and make, rename and remove entries, and
 * handles '/'-separated path text without touching the disk. Each call that changes a folder first
 * checks a shared failure number and returns it without acting. Making a folder with parents
 * climbs through plat_path_parent, which rests on Normal. Removing a folder descends through
 * descriptors opened relative to each parent. Failures come back as errno values.
 */
#include "platform/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Nonzero makes every folder-changing call return this at once; only plat_folder_set_failure sets
// it.
int g_failure = 0;

plat_path_kind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return PLAT_PATH_FILE;
  if (S_ISDIR(mode)) return PLAT_PATH_FOLDER;
  if (S_ISLNK(mode)) return PLAT_PATH_LINK;
  return PLAT_PATH_OTHER;
}

// DT_UNKNOWN is what readdir gives when the file system does not fill d_type, so the kind is left
// for the caller to learn with a status call.
plat_path_kind KindOf(unsigned char type) {
  switch (type) {
    case DT_REG:
      return PLAT_PATH_FILE;
    case DT_DIR:
      return PLAT_PATH_FOLDER;
    case DT_LNK:
      return PLAT_PATH_LINK;
    case DT_UNKNOWN:
      return PLAT_PATH_UNREADABLE;
    default:
      return PLAT_PATH_OTHER;
  }
}

// Removes what stands at `at` in the open folder `folder`, a folder with its
// content first. The first error number, or 0.
int RemoveAt(int folder, const char* name) {
  // A vanished entry counts as removed. Unlink refuses a folder with EISDIR or EPERM, and only
  // those two errors lead on to the folder path below.
  if (unlinkat(folder, name, 0) == 0 || errno == ENOENT) return 0;
  if (errno != EISDIR && errno != EPERM) return errno;
  // Opened without following a link, so a link put in the folder's place
  // since cannot lead the removal elsewhere.
  const int inner = openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // ENOTDIR means the entry is not a folder after all, so the EPERM that unlink gave is the real
  // refusal.
  if (inner < 0) return errno == ENOTDIR ? EPERM : errno;
  DIR* listing = fdopendir(inner);
  if (listing == nullptr) {
    const int error = errno;
    close(inner);
    return error;
  }
  int first = 0;
  while (dirent* entry = readdir(listing)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    const int error = RemoveAt(dirfd(listing), entry->d_name);
    // Later errors are ignored, but removal of the remaining entries goes on.
    if (first == 0) first = error;
  }
  closedir(listing);
  // The folder is removed only after its content. Its own failure is reported only when no entry
  // failed first.
  if (unlinkat(folder, name, AT_REMOVEDIR) != 0 && errno != ENOENT && first == 0) first = errno;
  return first;
}

// A path with "." and doubled separators dropped and "name/.." taken out,
// as the parent rule reads it; a trailing '/' is kept.
std::string Normal(const std::string& path) {
  const bool rooted = !path.empty() && path[0] == '/';
  const bool trailing = path.size() > 1 && path.back() == '/';
  std::vector<std::string> names;
  size_t at = 0;
  // Using <= reads the name after the last slash. For "a/b" it reads "a" at 0, then "b" at 2, then
  // stops at 4.
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    const std::string name = path.substr(at, end - at);
    at = end + 1;
    if (name.empty() || name == ".") continue;
    // ".." cancels the name before it unless that is also "..". Under the root a leading ".." is
    // dropped ("/.." gives "/"), while a relative one is kept ("../a").
    if (name == ".." && !names.empty() && names.back() != "..") {
      names.pop_back();
    } else if (name != ".." || !rooted) {
      names.push_back(name);
    }
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < names.size(); ++i) out += (i > 0 ? "/" : "") + names[i];
  // An empty input stays "", and one that reduces to nothing ("./") becomes ".".
  if (out.empty()) return path.empty() ? "" : ".";
  if (trailing && !names.empty() && out.back() != '/') out += '/';
  return out;
}

}  // namespace

plat_path_status plat_path_look(const char* path, bool follow_link) {
  plat_path_status status;
  struct stat st;
  // ENOENT and ENOTDIR both leave kind NONE with no error number, so a path running through a file
  // counts as absent.
  if ((follow_link ? stat(path, &st) : lstat(path, &st)) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) {
      status.kind = PLAT_PATH_UNREADABLE;
      status.error_number = errno;
    }
    return status;
  }
  status.kind = KindOf(st.st_mode);
  if (status.kind == PLAT_PATH_FILE || status.kind == PLAT_PATH_FOLDER) {
    // For example, 2 s and 5 ns give 2000000005.
    status.modified_ns = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  }
  return status;
}

bool plat_is_folder(const char* path) { return plat_path_look(path).kind == PLAT_PATH_FOLDER; }

int plat_folder_list(const char* path, std::vector<plat_folder_entry>* entries) {
  entries->clear();
  DIR* folder = opendir(path);
  if (folder == nullptr) return errno;
  int error = 0;
  for (;;) {
    // readdir returns null both at the end and on an error, and only errno tells them apart.
    errno = 0;
    dirent* entry = readdir(folder);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    entries->push_back(plat_folder_entry{entry->d_name, KindOf(entry->d_type)});
  }
  closedir(folder);
  // std::string compares as unsigned bytes.
  std::sort(entries->begin(), entries->end(),
            [](const plat_folder_entry& a, const plat_folder_entry& b) { return a.name < b.name; });
  return error;
}

int plat_folder_make(const char* path, plat_make_rule rule) {
  if (g_failure != 0) return g_failure;
  if (mkdir(path, 0755) == 0) return 0;
  int error = errno;
  // For "a/b/c", making "a/b" recurses to "a" and then ".". Since "." already exists as a folder,
  // that call answers 0.
  if (error == ENOENT && rule == PLAT_MAKE_WITH_PARENTS) {
    const std::string parent = plat_path_parent(path);
    // The comparison with path stops the climb where the parent is the path itself, such as "/" or
    // ".".
    if (parent != path && plat_folder_make(parent.c_str(), rule) == 0) {
      if (mkdir(path, 0755) == 0) return 0;
      error = errno;
    }
  }
  // plat_is_folder follows links, so a link to a folder is also accepted.
  if (error == EEXIST && plat_is_folder(path)) return 0;
  return error;
}

int plat_rename(const char* from, const char* to, plat_rename_rule rule) {
  if (g_failure != 0) return g_failure;
  if (rule == PLAT_RENAME_REPLACING) return rename(from, to) == 0 ? 0 : errno;
  // With RENAME_NOREPLACE the check and the rename happen in one step, failing with EEXIST.
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  // A file system that cannot rename without replacing is asked first: a
  // name taken between the look and the rename is then replaced, which is
  // as near as it allows.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  struct stat st;
  // lstat, so a dangling link also counts as taken.
  if (lstat(to, &st) == 0) return EEXIST;
  return rename(from, to) == 0 ? 0 : errno;
}

int plat_remove_file(const char* path) {
  if (g_failure != 0) return g_failure;
  return unlink(path) == 0 || errno == ENOENT ? 0 : errno;
}

int plat_folder_remove_all(const char* path) {
  if (g_failure != 0) return g_failure;
  // AT_FDCWD resolves a relative path against the working folder.
  return RemoveAt(AT_FDCWD, path);
}

void plat_folder_set_failure(int error_number) { g_failure = error_number; }

std::string plat_path_join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string plat_path_name(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string plat_path_stem(const std::string& path) {
  const std::string name = plat_path_name(path);
  const std::string extension = plat_path_extension(path);
  // The stem is the name less the extension's length: "b.room" (6) less ".room" (5) gives "b".
  return name.substr(0, name.size() - extension.size());
}

std::string plat_path_extension(const std::string& path) {
  const std::string name = plat_path_name(path);
  const size_t dot = name.find_last_of('.');
  // dot == 0 gives ".autosave" and "." no extension. ".." is named separately because its last dot
  // sits at 1.
  if (dot == std::string::npos || dot == 0 || name == "..") return "";
  return name.substr(dot);
}

std::string plat_path_parent(const std::string& path) {
  std::string normal = Normal(path);
  // The trailing '/' is dropped so that "a/b/" gives "a".
  if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  const size_t slash = normal.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : normal.substr(0, slash);
}

std::string plat_path_normal(const std::string& path) {
  std::string normal = Normal(path);
  if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

std::string plat_path_absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::vector<char> folder(4096);
  // The buffer doubles on ERANGE (4096, 8192, …). Any other failure returns the path unchanged.
  while (getcwd(folder.data(), folder.size()) == nullptr) {
    if (errno != ERANGE) return path;
    folder.resize(folder.size() * 2);
  }
  return plat_path_join(folder.data(), path);
}
