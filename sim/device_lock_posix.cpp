// Claims as locks on files in one folder of the machine
// (/tmp/qel_sim_devices, open to every user): flock, which the system lets go
// when the process ends.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "device_lock.h"

namespace qelsim {
namespace {

constexpr char kFolder[] = "/tmp/qel_sim_devices";

class FileClaim : public DeviceClaim {
 public:
  explicit FileClaim(int fd) : fd_(fd) {}
  ~FileClaim() override { close(fd_); }  // and the lock with it

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<DeviceClaim> ClaimForMachine(const std::string& key, bool* busy) {
  *busy = false;
  if (mkdir(kFolder, 01777) == 0) chmod(kFolder, 01777);  // past the umask
  const std::string path = std::string(kFolder) + "/" + key + ".lock";
  // A file of another user is opened, not created (sticky folders refuse that).
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) fd = open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    *busy = errno == EWOULDBLOCK;
    close(fd);
    return nullptr;
  }
  return std::make_unique<FileClaim>(fd);
}

}  // namespace qelsim
