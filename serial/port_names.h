#pragma once
// How a port number (ComNumber) names a serial device.
//
// On Windows port n is the device "\\.\COMn".
//
// On Linux and other POSIX systems port n is, in this order:
//   1. the symbolic link "COM<n>" in the user's port folder, which a user or the module
//      simulator creates to give any device a port number. The folder is
//      $XDG_RUNTIME_DIR/ethconf/ports/, or /tmp/ethconf-<uid>/ports/ when XDG_RUNTIME_DIR is
//      unset; it is created with mode 0700 and refused when another user owns it or group or
//      others may write to it, or when its parent belongs to another user (but the system) or
//      may be written by others;
//   2. otherwise a fixed device: /dev/ttyS<k> is port k+1, /dev/ttyUSB<k> is port 33+k and
//      /dev/ttyACM<k> is port 65+k, for k from 0 to 31. Other numbers name no device.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ethconf {

// Where the POSIX map looks; the tests point both at a fake tree.
struct TPortRoots {
  std::filesystem::path PortFolder;    // holds the COM<n> links
  std::filesystem::path DeviceFolder;  // normally /dev
};

// The device name the link opens for port n with the platform's own map (DeviceForPort with
// the default roots on POSIX). Empty when the number names no device. Throws std::runtime_error
// when the port folder or its parent exists but is unsafe.
std::string DeviceNameForPort(std::uint16_t port);

// Whether this user may open the device for reading and writing, told without opening it, since
// opening a real serial port raises its modem lines. POSIX: the device exists and its permissions
// (mode bits and access lists, for the effective user) grant both. Windows: always true, since
// every user may open a COM port and only an open tells whether another program holds it.
bool UserMayOpenDevice(const std::string& device);

// POSIX: the roots of the map for this user, read from the environment.
TPortRoots DefaultPortRoots();
// POSIX: creates the port folder (and its missing parents, mode 0700) when it does not exist
// and checks it is safe; returns its path. Throws std::runtime_error with a clear text when it
// cannot be created or is unsafe.
std::filesystem::path PortFolder(const TPortRoots& roots = DefaultPortRoots());
// POSIX: the device to open for port n: where the COM<n> link leads when it lies in a safe port
// folder (folder and link are read through one folder descriptor, so neither can be swapped
// between the check and the reading), otherwise the fixed device under DeviceFolder, otherwise
// empty. Throws std::runtime_error when the folder or its parent exists but is unsafe.
std::string DeviceForPort(std::uint16_t port, const TPortRoots& roots = DefaultPortRoots());
// POSIX: the path for port n: the COM<n> link when it exists in a safe port folder, otherwise
// the fixed device under DeviceFolder (whether or not it exists), otherwise empty. Does not
// create the port folder; throws std::runtime_error when it or its parent exists but is unsafe.
std::string DevicePathForPort(std::uint16_t port, const TPortRoots& roots = DefaultPortRoots());

// The fixed map, for discovery: the port number of a device name such as "ttyUSB0" (a path is
// accepted, only its last part counts); 0 for a name outside the map.
std::uint16_t PortNumberForDevice(std::string_view deviceName);
// The fixed map backwards: "ttyS0" for port 1, "ttyUSB0" for 33, "ttyACM0" for 65; empty
// outside the map.
std::string DeviceFileForPort(std::uint16_t port);
// A port number from 1 to 65535 in decimal, without sign or leading zeros; empty otherwise.
std::optional<std::uint16_t> ParsePortNumber(std::string_view digits);
// The port number of a link name "COM<n>" (n from 1 to 65535, no leading zeros); 0 otherwise.
std::uint16_t PortNumberForLinkName(std::string_view linkName);

}  // namespace ethconf
