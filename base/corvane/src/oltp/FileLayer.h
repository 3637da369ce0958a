// The file operations of the OLTP store, in one place so that tests can make any of them fail
// (hcx/OltpFaults.h). Each returns as the system call does: -1 with errno set on failure.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace hcx {
namespace oltp {
namespace files {

ssize_t write(int fd, const void* data, std::size_t n);
int fsync(int fd);
int fdatasync(int fd);
int rename(const char* from, const char* to);
int ftruncate(int fd, off_t length);

}  // namespace files
}  // namespace oltp
}  // namespace hcx
