// Siftlist's entry point: prunes a PCBoard download file on this host.
#include "platform/fatal.h"
#include "platform/native_host.h"
#include "run/run_sequence.h"

int main(int argc, char** argv) {
  siftlist::NativeHost host;
  siftlist::runSiftlist(host, siftlist::nativeArguments(argc, argv));
  host.exit(siftlist::kStatusComplete);
}
