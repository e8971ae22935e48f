// Siftlist's entry point: prunes a PCBoard download file on this host.
#include <string>
#include <vector>

#include "platform/fatal.h"
#include "run/run_sequence.h"

#ifdef _WIN32
#include "platform/windows_host.h"
using NativeHost = siftlist::WindowsHost;
#else
#include "platform/posix_host.h"
using NativeHost = siftlist::PosixHost;
#endif

int main(int argc, char** argv) {
  NativeHost host;
#ifdef _WIN32
  std::vector<std::string> arguments = NativeHost::arguments(argc, argv);
#else
  std::vector<std::string> arguments(argv, argv + argc);
#endif
  siftlist::runSiftlist(host, arguments);
  host.exit(siftlist::kStatusComplete);
}
