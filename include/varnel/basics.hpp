// varnel/basics.hpp: errors, the library, parameter names and frame layouts of
// the C++ interface (include varnel/varnel.hpp).
#pragma once

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "VarnelSDK.h"

namespace varnel {

// ---- Errors ------------------------------------------------------------------

inline std::string status_text(int code) { return varnel_status_text(code); }

// A call of the kit that failed: what was asked, the status code and its text.
class Error : public std::runtime_error {
 public:
  Error(const std::string& what, int code)
      : std::runtime_error(what + ": " + status_text(code) + " (code " + std::to_string(code) +
                           ")"),
        code_(code) {}
  int code() const noexcept { return code_; }

 private:
  int code_;
};

// Throws Error(what, code) unless code is 0.
inline void check(int code, const std::string& what) {
  if (code != VARNEL_OK) throw Error(what, code);
}

// ---- Library -----------------------------------------------------------------

// Binds the camera library (VarnelSDK_Init) and returns the number of cameras.
inline int init() {
  const int32_t count = VarnelSDK_Init();
  if (count < 0) throw Error("VarnelSDK_Init (the camera library could not be loaded)", count);
  return count;
}

// The kit's version ("1.0.3.2").
inline std::string version() {
  char text[VARNEL_VERSION_TEXT_SIZE + 7] = {};
  VarnelSDK_GetVersion(1, text);
  return text;
}

// The camera library's version text (after init()).
inline std::string library_version() {
  char text[64] = {};
  check(VarnelSDK_GetVersion(0, text), "camera library version");
  return text;
}

struct CameraInfo {
  int index = 0;
  std::string name;  // empty when it could not be read (name_status says why)
  int name_status = 0;
};

// Every camera the library finds, with its name (read without opening it
// where the kit's shared name cache knows it).
inline std::vector<CameraInfo> cameras() {
  const int count = std::min(init(), VARNEL_MAX_CAMERAS);
  std::vector<CameraInfo> list;
  for (int index = 0; index < count; ++index) {
    char name[VARNEL_NAME_SIZE] = {};
    CameraInfo info;
    info.index = index;
    info.name_status = VarnelSDK_GetName(index, name);
    if (info.name_status == 0) info.name = name;
    list.push_back(std::move(info));
  }
  return list;
}

// ---- Parameters --------------------------------------------------------------

// The identifiers of VarnelSDK.h's VARNEL_PARAM_* names, e.g. Param::EXPOSURE_COUNT.
enum class Param : int32_t {
#define VARNEL_CPP_PARAM(NAME) NAME = VARNEL_PARAM_##NAME,
  VARNEL_PARAM_NAMES(VARNEL_CPP_PARAM)
#undef VARNEL_CPP_PARAM
};

struct ParamName {
  Param id;
  std::string name;  // lower case: "exposure_count", "device_12"
};

// Every named parameter, in the header's order.
inline const std::vector<ParamName>& parameters() {
  static const std::vector<ParamName> table = [] {
    std::vector<ParamName> names;
#define VARNEL_CPP_PARAM(NAME) names.push_back({Param::NAME, #NAME});
    VARNEL_PARAM_NAMES(VARNEL_CPP_PARAM)
#undef VARNEL_CPP_PARAM
    for (ParamName& entry : names) {
      for (char& c : entry.name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return names;
  }();
  return table;
}

// The parameter of a name ("pixel_clock", any letter case), if there is one.
inline std::optional<Param> find_param(std::string_view name) {
  for (const ParamName& entry : parameters()) {
    if (entry.name.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) {
      same = std::tolower(static_cast<unsigned char>(name[i])) == entry.name[i];
    }
    if (same) return entry.id;
  }
  return std::nullopt;
}

// The name of a parameter, or its number when it has no name.
inline std::string param_name(Param id) {
  for (const ParamName& entry : parameters()) {
    if (entry.id == id) return entry.name;
  }
  return std::to_string(static_cast<int32_t>(id));
}

// What GetCamParameterRange reports.  minimum and maximum as the range check
// compares them: unsigned 32-bit.
struct Range {
  bool available = false;
  bool auto_capable = false;
  bool one_push_capable = false;
  int32_t default_value = 0;
  uint32_t minimum = 0;
  uint32_t maximum = 0;
  bool contains(int32_t value) const {
    const uint32_t v = static_cast<uint32_t>(value);
    return v >= minimum && v <= maximum;
  }
};

struct ExposureRangeMs {
  double minimum = 0;
  double default_value = 0;
  double maximum = 0;
};

// ---- Frames ------------------------------------------------------------------

enum class PixelFormat {
  bgr8,    // blue, green, red: 3 bytes a pixel
  bgr16,   // blue, green, red: 3 little-endian 16-bit samples a pixel
  mono16,  // one little-endian 16-bit sample a pixel
};

// The layout of the frames a started camera hands to its callback.
struct FrameLayout {
  int width = 0;
  int height = 0;
  PixelFormat format = PixelFormat::bgr8;
  int channels() const { return format == PixelFormat::mono16 ? 1 : 3; }
  int bytes_per_sample() const { return format == PixelFormat::bgr8 ? 1 : 2; }
  int stride() const { return width * channels() * bytes_per_sample(); }
  std::size_t size_bytes() const {
    return static_cast<std::size_t>(stride()) * static_cast<std::size_t>(height > 0 ? height : 0);
  }
};

// One frame as the callback sees it: the library's buffer, valid only during
// the call.  Rows top to bottom, `stride` bytes apart.
struct FrameView : FrameLayout {
  const uint8_t* data = nullptr;
  int region = 0;       // region index (0 on single-region models)
  uint32_t number = 0;  // frame number (bits 0-27 of the frame value)
  const uint8_t* row(int y) const { return data + static_cast<std::size_t>(y) * stride(); }
};

// An owning copy of a frame.
struct Frame : FrameLayout {
  std::vector<uint8_t> pixels;
  int region = 0;
  uint32_t number = 0;
  Frame() = default;
  explicit Frame(const FrameView& view)
      : FrameLayout(view),
        pixels(view.data, view.data + view.size_bytes()),
        region(view.region),
        number(view.number) {}
  FrameView view() const {
    FrameView v;
    static_cast<FrameLayout&>(v) = *this;
    v.data = pixels.data();
    v.region = region;
    v.number = number;
    return v;
  }
};

// How start() runs the camera (see "Callback modes" in VarnelSDK.h).
struct StartOptions {
  int callback_mode = 1;     // 1: through the processing path; 0: straight from the delivery
  bool display = false;      // live view (in `window`, or a window of the kit's own)
  void* window = nullptr;
};

// What record() made.
struct RecordResult {
  std::string path;
  double seconds = 0;       // how long it ran
  int64_t frames = 0;       // frames in the file
  int64_t bytes = 0;        // size of the finished file
  bool size_limit = false;  // cut short by the volume: full, or at the largest file it takes
};

}  // namespace varnel
