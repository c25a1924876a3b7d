/*
 * Keeps a camera's sensor mode, region windows and base-region reduction consistent with one
 * another. Setters check their input before storing it, so a refused call changes nothing. Region
 * 0 is the base region, and a new mode or base window ends its reduction.
 */
#include "geometry.h"

#include "qel_sim.h"

namespace qelsim {

void Geometry::Reset() {
  mode_ = model_->fullMode;
  for (Window& w : regions_) w = Window{};
  regions_[0] = Window{modeWidth(), modeHeight(), 0, 0};
  binCode_ = 0;
  binKind_ = 0;
}

bool Geometry::ModeValid(int32_t mode) const {
  return mode >= 0 && mode < kModeCount && (model_->modes & (1u << mode)) != 0;
}

bool Geometry::Fits(const Window& w) const {
  // Sums in 64 bits, as x = 2147483647 plus width 4 would overflow 32.
  return w.width >= 4 && w.height >= 4 && w.x >= 0 && w.y >= 0 &&
         static_cast<int64_t>(w.x) + w.width <= modeWidth() &&
         static_cast<int64_t>(w.y) + w.height <= modeHeight();
}

int32_t Geometry::SetMode(int32_t mode) {
  if (!ModeValid(mode)) return QEL_SIM_E_ARGUMENT;
  // Must precede the window checks below, because Fits measures against the current mode.
  mode_ = mode;
  regions_[0] = Window{modeWidth(), modeHeight(), 0, 0};
  for (int i = 1; i < kMaxRegions; ++i) {
    if (regions_[i].on() && !Fits(regions_[i])) regions_[i] = Window{};
  }
  binCode_ = 0;
  return 0;
}

int32_t Geometry::SetWindow(int index, const Window& window, bool allowOff) {
  if (index < 0 || index >= kMaxRegions) return QEL_SIM_E_ARGUMENT;
  if (window.width == 0 && window.height == 0 && allowOff) {
    regions_[index] = Window{};
  } else if (Fits(window)) {
    regions_[index] = window;
  } else {
    return QEL_SIM_E_ARGUMENT;
  }
  if (index == 0) binCode_ = 0;
  return 0;
}

int32_t Geometry::SetBinSkip(int32_t width, int32_t height, int32_t code, int32_t kind) {
  if (kind != 0 && kind != 1) return QEL_SIM_E_ARGUMENT;
  // Bit `code` of the mask marks an offered factor: codes 1 and 3 make 0b1010. Code 0 needs no
  // bit.
  if (code != 0 && (code < 0 || code > 7 || (model_->binSkip[kind] & (1u << code)) == 0)) {
    return QEL_SIM_E_ARGUMENT;
  }
  const Window w{width, height, regions_[0].x, regions_[0].y};
  if (!Fits(w)) return QEL_SIM_E_ARGUMENT;
  regions_[0] = w;
  binCode_ = code;
  binKind_ = kind;
  return 0;
}

void Geometry::ImageSize(int index, int32_t* width, int32_t* height) const {
  const Window& w = regions_[index];
  // With code 3, a 2592 x 1944 base window gives 648 x 486 frames; remainders are dropped.
  const int32_t divisor = index == 0 ? binCode_ + 1 : 1;
  *width = w.width / divisor;
  *height = w.height / divisor;
}

}  // namespace qelsim
