// The host that the program runs on, chosen once for the target: the only place that asks
// which operating system this is.
#ifndef SIFTLIST_HOST_NATIVE_HOST_H_
#define SIFTLIST_HOST_NATIVE_HOST_H_

#include <string>
#include <vector>

#ifdef _WIN32
#include "host/windows_host.h"
#else
#include "host/posix_host.h"
#endif

namespace siftlist {

#ifdef _WIN32
using NativeHost = WindowsHost;

/// The program's arguments as UTF-8, as the system gives them.
inline std::vector<std::string> nativeArguments(int argc, char** argv) {
  return WindowsHost::arguments(argc, argv);
}
#else
using NativeHost = PosixHost;

/// The program's arguments, as the system gives them.
inline std::vector<std::string> nativeArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}
#endif

}  // namespace siftlist

#endif  // SIFTLIST_HOST_NATIVE_HOST_H_
