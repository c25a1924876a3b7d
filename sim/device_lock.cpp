// Which machine a camera belongs to and the claims this process holds.
#include "device_lock.h"

#include <cstdlib>
#include <map>
#include <mutex>

#include "camera.h"
#include "qel_sim.h"

namespace qelsim {
namespace {

std::mutex g_mutex;
std::map<int32_t, std::unique_ptr<DeviceClaim>> g_claims;  // by camera index

// Only characters that every system takes in a file or object name.
std::string Safe(const std::string& text) {
  std::string safe;
  for (char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '_' || c == '-';
    safe += plain ? c : '_';
  }
  return safe;
}

}  // namespace

int32_t ClaimDevice(int32_t index, Camera& camera) {
  const char* machine = std::getenv("QEL_SIM_MACHINE");
  const std::string name = machine != nullptr && machine[0] != '\0' ? machine : "machine";
  if (name == "process") return QEL_SIM_OK;
  char serial[QEL_SIM_MAX_TEXT + 1] = {};
  if (camera.GetSerialNum(serial) != QEL_SIM_OK) return QEL_SIM_OK;
  bool busy = false;
  std::unique_ptr<DeviceClaim> claim = ClaimForMachine(Safe(name) + "-" + Safe(serial), &busy);
  if (claim == nullptr) {
    if (!busy) return QEL_SIM_OK;
    camera.Close();
    return QEL_SIM_E_BUSY;
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  g_claims[index] = std::move(claim);
  return QEL_SIM_OK;
}

void ReleaseDevice(int32_t index) {
  std::unique_ptr<DeviceClaim> claim;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto found = g_claims.find(index);
    if (found == g_claims.end()) return;
    claim = std::move(found->second);
    g_claims.erase(found);
  }
}

}  // namespace qelsim
