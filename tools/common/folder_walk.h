// SPDX-License-Identifier: Zlib
// Walking a folder the user named with -r: every entry below it, in name
// order at each level, without following links to folders (so no loop).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace unkwz {
struct WalkedFile {
  std::string path;       // the folder's path joined with the names below it
  std::string name;       // the last component
  std::string subfolder;  // its folder below the walked one ("" at the top)
  uint64_t size;          // bytes
};

struct FolderVisitor {
  // Links to regular files are taken as those files; otherwise links are
  // passed over, as are devices, FIFOs and sockets.
  bool follow_file_links = false;
  std::function<void(const WalkedFile &file)> on_file;
  // An entry that is not walked: a link to a folder or to nothing, a
  // device, a FIFO, a socket; `what` says which ("a link to a folder, not
  // followed"). May be none.
  std::function<void(const WalkedFile &entry, const char *what)> on_passed_over;
  // A folder that cannot be listed, with the errno of opening it.
  std::function<void(const std::string &folder, const std::string &subfolder, int error_number)> on_unreadable;
};

void WalkFolder(const std::string &folder, const FolderVisitor &visitor);

}  // namespace unkwz
