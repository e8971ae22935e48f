// Siftlist's entry point: prunes a PCBoard download file on this host.
#include "dos/fatal.h"
#include "dos/messages.h"
#include "host/native_host.h"
#include "run/run_sequence.h"

int main(int argc, char** argv) {
  siftlist::NativeHost host;
  // Under a tight `ulimit -v` the run ends with its message, not a crash; nothing has been
  // replaced then.
  host.exitWhenOutOfMemory(siftlist::kNoMemoryMessage, siftlist::kStatusNoMemory);
  siftlist::runSiftlist(host, siftlist::nativeArguments(argc, argv));
  host.exit(siftlist::kStatusComplete);
}
