// Image geometry of one virtual camera: sensor mode, the windows of its
// regions and the bin/skip reduction of the base region.
#pragma once

#include <cstdint>

#include "models.h"

namespace qelsim {

constexpr int kMaxRegions = 5;

struct Window {
  int32_t width = 0;
  int32_t height = 0;
  int32_t x = 0;
  int32_t y = 0;
  bool on() const { return width > 0 && height > 0; }
};

class Geometry {
 public:
  explicit Geometry(const Model& model) : model_(&model) { Reset(); }

  // The model's full-resolution mode, the base region (index 0) at the full
  // mode size, every other region off, no reduction.
  void Reset();

  int32_t mode() const { return mode_; }
  int32_t modeWidth() const { return kModeWidth[mode_]; }
  int32_t modeHeight() const { return kModeHeight[mode_]; }
  bool ModeValid(int32_t mode) const;

  // Selects a sensor mode: the base window becomes the full mode size and the
  // reduction ends; other regions keep their windows where they still fit,
  // else they are switched off.  0 or QEL_SIM_E_ARGUMENT.
  int32_t SetMode(int32_t mode);

  // Sets the window of region `index`.  A 0 x 0 window switches the region off
  // where `allowOff`.  A new base window ends the reduction.  0 or
  // QEL_SIM_E_ARGUMENT (nothing changes then).
  int32_t SetWindow(int index, const Window& window, bool allowOff);
  const Window& window(int index) const { return regions_[index]; }

  // Sets the base window's size (keeping its offsets) and the reduction:
  // factor code 0 (none) or one the model offers for `kind`.  0 or
  // QEL_SIM_E_ARGUMENT.
  int32_t SetBinSkip(int32_t width, int32_t height, int32_t code, int32_t kind);
  int32_t binCode() const { return binCode_; }
  int32_t binKind() const { return binKind_; }

  // Size of the frames of region `index`: its window, the base region's
  // divided by factor code + 1.
  void ImageSize(int index, int32_t* width, int32_t* height) const;

 private:
  bool Fits(const Window& window) const;

  const Model* model_;
  int32_t mode_ = 0;
  Window regions_[kMaxRegions];
  int32_t binCode_ = 0;
  int32_t binKind_ = 0;
};

}  // namespace qelsim
