// Whole-file reads of the stand-ins (bundle manifests, resource lists).
#include "platform/PlatformGuard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

// After a failed read, bytes may hold the part read so far, so use it only when the answer is
// true.
bool PlatformReadRegularFile(const std::string& path, std::vector<uint8_t>* bytes) {
  return PlatformGuarded(false, [&] {
    bytes->clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    uint8_t chunk[1 << 16];
    while (ok) {
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      // A signal can interrupt the read before data arrives; that is no failure, so try again.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // Zero means end of file, a negative count an error.
        ok = n == 0;
        break;
      }
      bytes->insert(bytes->end(), chunk, chunk + n);
    }
    ::close(fd);
    return ok;
  });
}
