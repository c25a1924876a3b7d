// The description of the virtual cameras (QEL_SIM_CAMERAS, qel_sim_configure)
// and its parser.  Syntax and keys: sim/include/qel_sim.h.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qelsim {

struct CameraConfig {
  std::map<int32_t, int32_t> props;      // properties given explicitly (named keys and pN)
  double fps = 25.0;
  std::optional<std::string> name;
  std::optional<std::string> serial;
  std::map<std::string, int32_t> failures;  // canonical failure keys (CanonicalFailureKey)
  bool sensorOrigin = false;  // origin=sensor: the pattern is counted on the sensor

  int32_t type() const;
  int32_t variant() const;
};

// Parses a description into cameras (index 0 first).  On a malformed one
// returns false and sets `error` to "camera N: ..." naming the camera and key.
bool ParseDescription(std::string_view text, std::vector<CameraConfig>* cameras,
                      std::string* error);

// "Open", "GetReg.0x54" -> "Open", "GetReg.84"; nullopt for a name that is no
// entry point (nor GetReg.N / SetReg.N).
std::optional<std::string> CanonicalFailureKey(std::string_view entry);

// Failure key of reading / writing one property.
std::string PropertyFailureKey(bool write, int32_t property);

// A number as the description writes it: decimal or 0x hexadecimal, optional
// sign, 32 bits (signed or unsigned range; stored as the bit pattern).
bool ParseNumber(std::string_view text, int32_t* value);

}  // namespace qelsim
