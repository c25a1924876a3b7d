// One device per machine: a virtual camera that a process holds open is
// claimed for the whole machine, so that an Open in another process is
// refused with QEL_SIM_E_BUSY, as a real device in use is.  The claim belongs
// to the operating system (a lock on a file, a named mutex): it ends with the
// process, however that ends.
//
// QEL_SIM_MACHINE names the machine: processes with the same name share their
// cameras (unset or empty: this machine); "process" gives every process
// cameras of its own, claimed nowhere (the test suite's processes run side by
// side so).  A camera is known by its serial number.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace qelsim {

class Camera;

// After camera `index` opened: claims it for this process.  0, or
// QEL_SIM_E_BUSY when another process holds it (the camera is closed again).
// Where no claim can be made at all (no place for the lock), the camera stays
// open unclaimed.
int32_t ClaimDevice(int32_t index, Camera& camera);

// After camera `index` closed: gives its claim back (nothing when none).
void ReleaseDevice(int32_t index);

// A claim of the operating system's, held while the object lives.
class DeviceClaim {
 public:
  virtual ~DeviceClaim() = default;
};

// Claims `key` (letters, digits, '.', '_' and '-') for the machine: the claim;
// null with *busy true when another process holds it, null with *busy false
// when no claim can be made.  device_lock_posix.cpp / device_lock_win32.cpp.
std::unique_ptr<DeviceClaim> ClaimForMachine(const std::string& key, bool* busy);

}  // namespace qelsim
