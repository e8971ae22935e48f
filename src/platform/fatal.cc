// The one way out of a run that cannot go on.
#include "platform/fatal.h"

#include <cstdlib>
#include <string>

namespace siftlist {

void fatalExit(Host& host, Stream stream, std::string_view message, int status) {
  host.write(stream, message);
  host.exit(status);
  std::abort();  // host.exit does not return; GCC wants a non-virtual noreturn call here.
}

void failUnreadableFile(Host& host, std::string_view name) {
  fatalExit(host, Stream::kErr, "\n ERROR: Could not read file: " + std::string(name) + "\n",
            kStatusCannotOpen);
}

}  // namespace siftlist
