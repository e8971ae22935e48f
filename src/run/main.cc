// Siftlist's entry point: prunes a PCBoard download file on this host.
#include "dos/failure.h"
#include "dos/messages.h"
#include "host/native_host.h"
#include "run/run_sequence.h"

int main(int argc, char** argv) {
  siftlist::NativeHost host;
  // Under a tight `ulimit -v` the run ends with its message, not a crash; nothing has been
  // replaced then.
  host.exitWhenOutOfMemory(siftlist::kNoMemoryMessage, siftlist::kStatusNoMemory);
  // The only place the process ends: the run has handed back how it went, every object it
  // made undone and every work thread joined.
  int status =
      siftlist::finishRun(host, siftlist::runSiftlist(host, siftlist::nativeArguments(argc, argv)));
  host.exit(status);
}
