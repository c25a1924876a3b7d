// The camera models the virtual camera knows: sensor size, colour, sensor
// modes, bin/skip factors, default property values and the exposure timing.
#pragma once

#include <cstdint>

namespace qelsim {

constexpr int kModeCount = 10;
constexpr int32_t kModeWidth[kModeCount] = {320, 640, 752, 800, 1024, 1280, 1600, 2048, 2592, 3840};
constexpr int32_t kModeHeight[kModeCount] = {240, 480, 480, 600, 768, 1024, 1200, 1536, 1944, 2748};

struct Model {
  int32_t type;
  bool listed;            // false: the stand-in for a SensorType we do not know
  bool colour;
  int32_t fullMode;       // index into kModeWidth / kModeHeight
  uint16_t modes;         // bit m set: sensor mode m is valid
  uint8_t binSkip[2];     // per kind 0 / 1: bit c set: factor code c is offered
  int32_t pixelClock;     // property 15 with property 119 = 0, MHz
  int32_t pixelClockVariant;  // property 15 with property 119 != 0
  int32_t lineA;          // properties 87 and 90
  int32_t lineB;          // properties 78 and 54
  int32_t exposureCount;  // initial exposure count (properties 7 and 83), below 1 ms
  int32_t typicalCount;   // the count a user is offered as default, 10-40 ms

  int32_t width() const { return kModeWidth[fullMode]; }
  int32_t height() const { return kModeHeight[fullMode]; }
};

// The model of a SensorType; unknown types get a monochrome 640 x 480 stand-in.
const Model& FindModel(int32_t type);

// Models whose device keeps a set of up to four regions (property 93).
bool IsDualRegion(int32_t type);

// Factor codes of SetBinSkip for a kind, in ascending order; returns how many.
int BinSkipFactors(const Model& model, int32_t kind, int32_t factors[8]);

// Exposure time in milliseconds of exposure count `count`, from the pixel
// clock and the two line-timing values the model uses (see ExposureInputs).
double ExposureMs(int32_t type, int32_t variant, uint32_t count, int32_t clockMHz, int32_t a,
                  int32_t b);

// Which properties feed ExposureMs for a model.
struct ExposureInputs {
  int32_t clockProperty;  // 15, or 52 on dual-region models with property 119 = 1
  int32_t aProperty;      // 87, or 90 on dual-region models
  int32_t bProperty;      // 78, or 54 on dual-region models
};
ExposureInputs ExposureInputsFor(int32_t type, int32_t variant);

}  // namespace qelsim
