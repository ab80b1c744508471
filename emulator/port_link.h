#pragma once
// Publishes the pty as COMn for the tool: the symlink
// ${XDG_CONFIG_HOME:-$HOME/.config}/kelvara/ports/comN pointing at the slave device.
#include <string>

namespace kelvara::emulator {

std::string ComLinkPath(int com);

class PortLink {
 public:
  PortLink() = default;
  ~PortLink() { Remove(); }
  PortLink(const PortLink&) = delete;
  PortLink& operator=(const PortLink&) = delete;

  // Creates the folders, replaces an existing symlink (left behind by an emulator that was
  // killed, or a stale one); refuses to replace anything that is not a symlink. Returns an
  // error text, empty on success.
  std::string Create(const std::string& link, const std::string& target);
  // Removes the link if it still points at our target (another emulator may have taken the
  // name over since).
  void Remove();

 private:
  std::string link_;
  std::string target_;
};

}  // namespace kelvara::emulator
