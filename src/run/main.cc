// Siftlist's entry point: prunes a PCBoard download file on this host.
#include <string>
#include <vector>

#include "platform/fatal.h"
#include "platform/posix_host.h"
#include "run/run_sequence.h"

int main(int argc, char** argv) {
  siftlist::PosixHost host;
  std::vector<std::string> arguments(argv, argv + argc);
  siftlist::runSiftlist(host, arguments);
  host.exit(siftlist::kStatusComplete);
}
