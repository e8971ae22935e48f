// The one way out of a run that cannot go on.
#include "platform/fatal.h"

#include <cstdlib>

namespace siftlist {

void fatalExit(Host& host, Stream stream, std::string_view message, int status) {
  host.write(stream, message);
  host.exit(status);
  std::abort();  // host.exit does not return; GCC wants a non-virtual noreturn call here.
}

}  // namespace siftlist
