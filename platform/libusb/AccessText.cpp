/*
 * Composes the messages that tell a Linux user why an attached box could not be opened and what to
 * do about it, without touching the system itself.
 */
#include "platform/libusb/AccessText.h"

#include "link/BoxIdentity.h"

namespace stelvane::usb {

std::string LinuxAccessText(UsbError error, const std::string& path) {
  return error == UsbError::Access ? PermissionText(path) : InUseText(path);
}

// The rule is placed between single quotes in the shell command, so kUdevRule must not contain
// one, or the pasted line would break.
std::string PermissionText(const std::string& path) {
  // The commands carry the rule itself, so that they work wherever the
  // program was installed from.
  return "a program box is attached (USB " + path +
         "), but this user has no permission to open it.\n"
         "Linux lets only root open USB devices unless a udev rule gives them to the user at the "
         "machine. Install the rule " + std::string(kUdevRuleFile) +
         " (the .deb package does this for you):\n"
         "  echo '" + std::string(kUdevRule) + "' | sudo tee /etc/udev/rules.d/" + std::string(kUdevRuleFile) +
         "\n  sudo udevadm control --reload-rules && sudo udevadm trigger\n"
         "then unplug the box and plug it in again.";
}

// Offers no udev rule, since permission is not the obstacle here: the port's holder has to let go
// first.
std::string InUseText(const std::string& path) {
  return "a program box is attached (USB " + path +
         "), but another program is using it through its serial port, so it is left alone.\n"
         "Close that program, then unplug the box and plug it in again.";
}

}  // namespace stelvane::usb
