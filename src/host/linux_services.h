// The services of a POSIX host that only Linux gives: leases on open files, early writeback,
// a link to an open file, and the memory figures under /proc. The Linux build takes them from
// linux_services.cc; any other POSIX system from linux_services_fallback.cc, where each one
// says that the system cannot (no lease, no writeback hint, no link, no figure), and the
// POSIX host falls back as each of its callers documents.
#ifndef SIFTLIST_HOST_LINUX_SERVICES_H_
#define SIFTLIST_HOST_LINUX_SERVICES_H_

#include <cstdint>
#include <optional>
#include <string>

#include "host/host.h"

namespace siftlist::linux_services {

/// Makes the signal that announces the break of a lease harmless, so that a lease the run
/// holds never ends it.
void ignoreLeaseBreaks();

/// Takes a lease on the open file `fd` without waiting. A read lease (`exclusive` false) is
/// granted only while no process holds the file open for writing; a write lease only while
/// no other process has it open at all. While it is held, such an open waits for it to be
/// given back. Busy while the lease cannot be had; unsupported where the system has none or
/// this account may not take one.
LockResult takeLease(int fd, bool exclusive);

/// True when a lease taken on `fd` is being broken: a process waits to open the file.
bool leaseBroken(int fd);

/// Gives back a lease on `fd`; a process waiting in its open goes on.
void releaseLease(int fd);

/// Asks the system to start writing `count` bytes of `fd` from `offset` to the disk, without
/// waiting for them: only a start, a later sync still decides. Does nothing where it cannot.
void startWriteback(int fd, std::uint64_t offset, std::uint64_t count);

/// Gives the open file `fd` one more name, `created` (in the open directory `directory`, or
/// AT_FDCWD for a path): 0 when done, else the system's error number. None where the system
/// cannot name an open file.
std::optional<int> linkOpenFile(int fd, int directory, const char* created);

/// The path of what `name` in the open directory `directory` leads to, every link resolved
/// (a relative one from that directory), as the system names it now; the entry is reached
/// without being opened for reading, so a device under it is never touched. None where the
/// system does not tell, or nothing is there.
std::optional<std::string> pathOfEntry(int directory, const char* name);

/// The memory that the system can still hand out, as it counts it itself; none where it
/// does not tell.
std::optional<std::uint64_t> availableMemory();

/// The bytes of address space that this process holds now; 0 where the system does not tell.
std::uint64_t addressSpaceInUse();

/// The processors this process may run on (its affinity mask); none where the system does
/// not tell.
std::optional<unsigned> usableProcessors();

}  // namespace siftlist::linux_services

#endif  // SIFTLIST_HOST_LINUX_SERVICES_H_
