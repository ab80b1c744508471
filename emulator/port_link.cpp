/*
 * Builds the COMn link path and manages one symlink's lifetime. Create places the link by renaming
 * a temporary one over it and records the link and its target. Remove, which the destructor also
 * calls, deletes it only if it still points at that target.
 */
#include "emulator/port_link.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace kelvara::emulator {

namespace fs = std::filesystem;

std::string ComLinkPath(int com) {
  std::string base;
  // XDG_CONFIG_HOME counts only when it is absolute; with neither variable set, the relative
  // ".config" is used. com 3 gives .../kelvara/ports/com3.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    base = std::string(home) + "/.config";
  } else {
    base = ".config";
  }
  return base + "/kelvara/ports/com" + std::to_string(com);
}

std::string PortLink::Create(const std::string& link, const std::string& target) {
  std::error_code ec;
  const fs::path path(link);
  fs::create_directories(path.parent_path(), ec);
  if (ec) return "cannot create " + path.parent_path().string() + ": " + ec.message();
  // symlink_status does not follow the link, so a dangling old symlink counts as existing and is
  // replaced.
  const fs::file_status existing = fs::symlink_status(path, ec);
  if (fs::exists(existing) && !fs::is_symlink(existing)) {
    return link + " exists and is not a symlink; not replacing it";
  }
  // A new link under a temporary name, renamed over the old one: the name never dangles.
  const fs::path temporary = path.string() + ".tmp" + std::to_string(getpid());
  fs::remove(temporary, ec);
  fs::create_symlink(target, temporary, ec);
  if (ec) return "cannot create " + temporary.string() + ": " + ec.message();
  fs::rename(temporary, path, ec);
  if (ec) {
    std::string why = "cannot create " + link + ": " + ec.message();
    fs::remove(temporary, ec);
    return why;
  }
  link_ = link;
  target_ = target;
  return {};
}

void PortLink::Remove() {
  if (link_.empty()) return;
  std::error_code ec;
  // The link is deleted only when the recorded target still matches what it points to. link_ is
  // cleared in every case, so a second call does nothing.
  if (fs::is_symlink(fs::symlink_status(link_, ec)) && fs::read_symlink(link_, ec) == fs::path(target_)) {
    fs::remove(link_, ec);
  }
  link_.clear();
}

}  // namespace kelvara::emulator
