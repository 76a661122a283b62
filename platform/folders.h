// Folders and paths, for every program: what stands at a path, a folder's
// entries, making a folder, renaming and removing within one, and the text
// of paths. Each program keeps its own messages; a failing call answers with
// the system's error number, whose text is std::strerror's. Nothing here
// prints. Files: platform/files.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// ---- What stands at a path ------------------------------------------------------

enum plat_path_kind {
  PLAT_PATH_NONE = 0,        // nothing: the path names no entry
  PLAT_PATH_FILE = 1,        // a regular file
  PLAT_PATH_FOLDER = 2,      // a folder
  PLAT_PATH_LINK = 3,        // a symbolic link, where links are not followed
  PLAT_PATH_OTHER = 4,       // a pipe, device or socket
  PLAT_PATH_UNREADABLE = 5,  // its status cannot be read (no right to look, a path too long)
};

struct plat_path_status {
  plat_path_kind kind = PLAT_PATH_NONE;
  int64_t modified_ns = 0;  // the last change of its content, in ns since 1970; 0 unless a file or folder
  int error_number = 0;     // why it is PLAT_PATH_UNREADABLE
};

// What stands at path. A link is followed to what it leads to (a dangling
// one is PLAT_PATH_NONE) unless follow_link is false, which tells the link
// itself apart: for names in folders whose content comes from elsewhere.
plat_path_status plat_path_look(const char* path, bool follow_link = true);
// A folder, or a link to one.
bool plat_is_folder(const char* path);

// ---- A folder's entries ---------------------------------------------------------

struct plat_folder_entry {
  std::string name;     // the entry's own name, without the folder
  plat_path_kind kind;  // as the listing tells it: a link is PLAT_PATH_LINK,
                        // and PLAT_PATH_UNREADABLE when the listing does not say
};

// The folder's entries but "." and "..", one level, sorted bytewise so that
// every file system lists them in the same order. 0, or the error number when
// the folder cannot be opened (entries empty) or read to its end (entries
// holds what came before).
int plat_folder_list(const char* path, std::vector<plat_folder_entry>* entries);

// ---- Changing a folder ----------------------------------------------------------

enum plat_make_rule {
  PLAT_MAKE_ONE = 0,           // the folder above must exist
  PLAT_MAKE_WITH_PARENTS = 1,  // every missing folder above is made too
};

// Makes the folder (mode 0755 less the umask). 0 when a folder stands at
// path afterwards, made now or before, or through a link; else the error
// number (EEXIST when something else stands there).
int plat_folder_make(const char* path, plat_make_rule rule = PLAT_MAKE_ONE);

enum plat_rename_rule {
  PLAT_RENAME_REPLACING = 0,      // what stands at `to` is replaced in one step
  PLAT_RENAME_NEVER_REPLACE = 1,  // EEXIST when anything stands at `to`, a dangling link included
};

// Renames the entry `from` to `to` in the same folder (or another on the same
// file system); a link is renamed, not what it leads to. 0, or the error
// number with nothing changed.
int plat_rename(const char* from, const char* to, plat_rename_rule rule = PLAT_RENAME_REPLACING);
// Removes a file or a link (not what it leads to). 0 also when nothing was
// there; else the error number with the file in place.
int plat_remove_file(const char* path);
// Removes a folder with everything in it, never following a link inside (the
// link is removed, what it leads to stays). 0 also when nothing was there;
// else the error number of the first failure, after removing what it could.
int plat_folder_remove_all(const char* path);

// Tests only: every call above that changes a folder fails with this error
// number, changing nothing (0, the default: none fails).
void plat_folder_set_failure(int error_number);

// ---- Path text --------------------------------------------------------------------
// Paths are text with '/' between names; nothing here looks at the disk.

// "dir/name"; a dir that ends in '/' gets none more, and an empty dir gives name.
std::string plat_path_join(const std::string& dir, const std::string& name);
// The last name: "b.room" of "a/b.room"; "" when the path ends in '/'.
std::string plat_path_name(const std::string& path);
// The last name less its extension: "b" of "a/b.room", ".autosave" of "a/.autosave".
std::string plat_path_stem(const std::string& path);
// The last name's extension with its dot: ".room" of "a/b.room"; "" for none,
// for a name that only begins with a dot, and for "." and "..".
std::string plat_path_extension(const std::string& path);
// The folder that holds what the path names, after "." and doubled '/' are
// dropped and "name/.." taken out, and a trailing '/' ignored: "a" of "a/b"
// and of "a/b/"; "." when the path names nothing above ("b", "", "./b").
std::string plat_path_parent(const std::string& path);
// The same path written plainly: "." and doubled '/' dropped, "name/.."
// taken out, and no trailing '/' but the root's: "a/b" of "a//./x/../b/";
// "." when nothing is left of a path that was not empty.
std::string plat_path_normal(const std::string& path);
// The path from the root: a relative one is joined to the working folder
// (unchanged when the working folder cannot be read).
std::string plat_path_absolute(const std::string& path);
