/*
 * Turns a sensor type into the settings of its camera model. A constant table holds one row per
 * type; a lookup finds the row, and applying it copies the row's geometry into the device record
 * and its ranges into a heap block kept per camera index. That block has to be allocated before
 * the row is applied, or the ranges are left out while the call still succeeds. The per-camera
 * blocks are shared by the functions here without a lock.
 */
#include "sensor/model_catalogue.h"

#include <array>
#include <memory>

#include "device/camera_table.h"
#include "device/camera_device.h"

namespace kit {
namespace {

// Indexed by sensor mode together with the heights below, so both lists must keep the same order.
// A table row's mode must select that row's own size: type 3 has mode 5, which gives 1280 x 1024.
constexpr std::array<int32_t, kSensorModes> kStandardWidths = {320,  640,  752,  800,  1024,
                                                               1280, 1600, 2048, 2592, 3840};
constexpr std::array<int32_t, kSensorModes> kStandardHeights = {240, 480,  480,  600,  768,
                                                                1024, 1200, 1536, 1944, 2748};

// Family columns: D dual-region, X extended trigger, R rate-timed exposure,
// S small sensor, G no automatic gain, g automatic gain on by default.
constexpr uint32_t D = kDualRegion, X = kExtendedTrigger, R = kRateTimedExposure,
                   S = kSmallSensor, G = kNoAutoGain, g = kAutoGainDefaultOn;

// clang-format off
constexpr ModelTraits kModels[] = {
  // type  w     h     col mode  param 7              param 12      param 13      param 15     (variant)     params 9-11    families
  {1,  2592, 1944, 1, 8, {1, 1561, 1048575}, {0, 288, 511}, {8, 9, 95},   {6, 36, 48}, {6, 96, 96}, {0, 128, 512}, X},
  {2,  2048, 1536, 1, 7, {1, 1561, 327679},  {0, 288, 511}, {8, 8, 79},   {12, 40, 48}, {12, 40, 48}, {0, 128, 512}, X},
  {3,  1280, 1024, 1, 5, {1, 537, 16383},    {0, 256, 511}, {32, 35, 240}, {5, 38, 38}, {5, 38, 38}, {0, 128, 512}, g},
  {4,  1280, 1024, 0, 5, {1, 1049, 16383},   {0, 253, 511}, {8, 10, 55},  {5, 40, 45}, {5, 40, 45}, {0, 128, 255}, G},
  {5,  752,  480,  1, 2, {2, 480, 32767},    {0, 255, 255}, {0, 8, 48},   {5, 38, 40}, {5, 38, 40}, {0, 128, 512}, S},
  {6,  752,  480,  0, 2, {2, 480, 32767},    {0, 255, 255}, {16, 16, 64}, {5, 38, 40}, {5, 38, 40}, {0, 128, 512}, S},
  {7,  1600, 1200, 1, 6, {1, 537, 16383},    {0, 256, 511}, {32, 32, 240}, {5, 37, 40}, {5, 37, 40}, {0, 128, 512}, 0},
  {8,  2592, 1944, 0, 8, {1, 1561, 1048575}, {0, 32, 511},  {8, 9, 63},   {6, 36, 48}, {6, 96, 96}, {0, 128, 512}, X | G},
  {9,  1280, 1024, 0, 5, {1, 512, 65534},    {0, 128, 255}, {0, 0, 6},    {6, 40, 48}, {6, 85, 85}, {0, 128, 512}, D | R | g},
  {10, 1280, 1024, 1, 5, {1, 512, 65534},    {0, 128, 255}, {0, 0, 6},    {6, 40, 48}, {6, 85, 85}, {0, 128, 512}, D | R | g},
  {11, 3840, 2748, 0, 9, {1, 386, 65535},    {0, 40, 511},  {1, 1, 15},   {6, 30, 48}, {6, 30, 48}, {0, 128, 512}, X | R},
  {12, 3840, 2748, 1, 9, {1, 386, 65535},    {0, 40, 511},  {1, 1, 15},   {6, 30, 48}, {6, 30, 48}, {0, 128, 512}, X | R},
  {28, 1600, 1200, 0, 6, {1, 512, 65534},    {0, 128, 255}, {1, 1, 6},    {6, 35, 38}, {6, 97, 97}, {0, 128, 512}, D | R | g},
  {29, 1600, 1200, 1, 6, {1, 512, 65534},    {0, 128, 255}, {1, 1, 6},    {6, 35, 38}, {6, 97, 97}, {0, 128, 512}, D | R | g},
};
// clang-format on

std::array<std::unique_ptr<CatalogueRanges>, kMaxCameras> g_ranges;

// The result points into the constant table, so it stays valid for the whole run and can be kept
// in a device record. Null means the type is not listed.
const ModelTraits* FindModel(int32_t sensorType) {
  for (const ModelTraits& entry : kModels) {
    if (entry.sensorType == sensorType) return &entry;
  }
  return nullptr;
}

}  // namespace

bool ValidSensorModeIndex(int32_t sensorMode) { return sensorMode >= 0 && sensorMode < kSensorModes; }

Size StandardResolution(int32_t sensorMode) {
  // An index outside 0-9 would read past both arrays; it yields 0 x 0 instead, which callers can
  // tell from a real size.
  if (!ValidSensorModeIndex(sensorMode)) return {0, 0};
  return {kStandardWidths[sensorMode], kStandardHeights[sensorMode]};
}

// Allocating again for the same index frees the earlier block, so pointers obtained from
// ParamRangesOf before that no longer hold. The new block starts with all ranges zero.
void AllocateParamRanges(int32_t camera) {
  if (ValidCameraIndex(camera)) g_ranges[camera] = std::make_unique<CatalogueRanges>();
}

void ReleaseParamRanges(int32_t camera) {
  if (ValidCameraIndex(camera)) g_ranges[camera].reset();
}

// The caller borrows the pointer; it ends with ReleaseParamRanges or a new allocation for that
// camera.
const CatalogueRanges* ParamRangesOf(int32_t camera) {
  return ValidCameraIndex(camera) ? g_ranges[camera].get() : nullptr;
}

bool HasModelFamily(int32_t sensorType, uint32_t family) {
  const ModelTraits* model = FindModel(sensorType);
  // With several bits in the mask, one match is enough. Type 9 carries 1 + 4 + 32 = 37, so asking
  // for kSmallSensor (8) gives 0 and false.
  return model != nullptr && (model->families & family) != 0;
}

int32_t ApplyModelCatalogue(CameraDevice& device, int32_t sensorType) {
  const ModelTraits* model = FindModel(sensorType);
  // Leaves before the first write, so an unlisted type keeps the record as it was.
  if (model == nullptr) return -1;
  device.identity.traits = model;
  device.identity.maxWidth = model->width;
  device.identity.maxHeight = model->height;
  device.identity.colorSensor = model->color;
  if (CatalogueRanges* ranges = ValidCameraIndex(device.cameraIndex)
                                    ? g_ranges[device.cameraIndex].get()
                                    : nullptr) {
    ranges->exposure = model->exposure;
    ranges->param12 = model->param12;
    ranges->param13 = model->param13;
    // The variant flag is read only here, so it must be set before this call. For type 9 it moves
    // the default and maximum from 40 and 48 to 85 and 85.
    ranges->pixelClock = device.identity.variantFlag != 0 ? model->pixelClockVariant : model->pixelClock;
    ranges->param9to11 = model->param9to11;
    ranges->available9to11 = static_cast<int8_t>(model->color);
    ranges->available6and38 = static_cast<int8_t>(model->color);
  }
  device.geometry.sensorMode = model->fullMode;
  // Channel 0 takes the full frame, the same size the mode stored above selects: type 5 gives 752
  // x 480 and mode 2.
  if (RoiChannel* channel0 = device.Channel(0)) {
    channel0->width.store(model->width);
    channel0->height.store(model->height);
  }
  return 0;
}

}  // namespace kit
