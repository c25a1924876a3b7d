// Claims as named mutexes of the machine (of the session where the global
// namespace is closed): the object lives while a process holds a handle of it.
#include <windows.h>

#include "device_lock.h"

namespace qelsim {
namespace {

class MutexClaim : public DeviceClaim {
 public:
  explicit MutexClaim(HANDLE handle) : handle_(handle) {}
  ~MutexClaim() override { CloseHandle(handle_); }

 private:
  HANDLE handle_;
};

}  // namespace

std::unique_ptr<DeviceClaim> ClaimForMachine(const std::string& key, bool* busy) {
  *busy = false;
  const std::string name = "qel_sim_device_" + key;
  HANDLE handle = CreateMutexA(nullptr, FALSE, ("Global\\" + name).c_str());
  if (handle == nullptr) handle = CreateMutexA(nullptr, FALSE, name.c_str());
  if (handle == nullptr) return nullptr;
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(handle);
    *busy = true;
    return nullptr;
  }
  return std::make_unique<MutexClaim>(handle);
}

}  // namespace qelsim
