// The services that only Linux gives, on any other POSIX system: each says that the system
// cannot, and the POSIX host does without.
#include "host/linux_services.h"

namespace siftlist::linux_services {

void ignoreLeaseBreaks() {}

LockResult takeLease(int /*fd*/, bool /*exclusive*/) { return LockResult::kUnsupported; }

bool leaseBroken(int /*fd*/) { return false; }

void releaseLease(int /*fd*/) {}

void startWriteback(int /*fd*/, std::uint64_t /*offset*/, std::uint64_t /*count*/) {}

std::optional<int> linkOpenFile(int /*fd*/, int /*directory*/, const char* /*created*/) {
  return std::nullopt;
}

std::optional<std::uint64_t> availableMemory() { return std::nullopt; }

std::optional<std::string> pathOfEntry(int /*directory*/, const char* /*name*/) {
  return std::nullopt;
}

std::uint64_t addressSpaceInUse() { return 0; }

std::optional<unsigned> usableProcessors() { return std::nullopt; }

}  // namespace siftlist::linux_services
