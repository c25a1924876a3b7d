// varnel modes N [--json]: the sensor modes, trigger modes and reductions
// (bin/skip) that camera N accepts, with the image size of each.
//
// The kit answers for the model, its firmware and variant, so every choice is
// asked of the kit itself: each mode, trigger mode and reduction is set once on
// the freshly opened camera (and the camera's mode, trigger mode 3 and no
// reduction are set back afterwards).  The device's own lists follow.
#include <cstdio>
#include <string>
#include <vector>

#include "VarnelSDK.h"
#include "commands.h"
#include "json.h"

namespace {

// A count, so modes 0 to 9 are tried. It is also the largest length accepted for the device's own
// mode list.
constexpr int kSensorModes = 10;
// A highest value and not a count, so the loop over it includes 5.
constexpr int kHighestTriggerMode = 5;
// The trigger mode that Gather returns to after each try, so that one try does not influence the
// next.
constexpr int kFreeRunning = 3;
// More room than any device list needs.
constexpr int kListRoom = 64;

// The flag tells a size that was read from one that was not, so 0x0 is never shown as an image
// size.
struct Size {
  bool known = false;
  int32_t width = 0, height = 0;
  std::string Text() const {
    return known ? std::to_string(width) + "x" + std::to_string(height) : "size unknown";
  }
};

struct SensorMode {
  int mode = 0;
  int code = 0;  // of SetMode
  Size size;
};
struct TriggerMode {
  int mode = 0;
  int code = 0;  // of SetTrigger (from free running)
};
// The kind is 0 or 1 and the value 1 (halve) or 2 (quarter). SetBinSkip takes them the other way
// round, value first.
struct Reduction {
  int kind = 0, value = 0;
  Size size;
};
// Holds two separate answers: what the kit accepted when each choice was tried, and what the
// device lists itself. They are printed side by side and never merged.
struct Modes {
  bool modelKnown = false;
  int32_t model = 0;
  ResolutionRange range = {};
  bool currentKnown = false;
  int32_t currentMode = 0;
  std::vector<SensorMode> sensor;      // every mode the kit does not refuse as not the model's
  std::vector<TriggerMode> triggers;   // every mode 0-5
  std::vector<Reduction> reductions;   // those accepted
  bool deviceModesKnown = false;
  std::vector<int32_t> deviceModes;
  // Indexed by kind. The flag separates a list that could not be read, which the text output
  // leaves out, from one that was read and is empty, which it shows as "none".
  bool factorsKnown[2] = {false, false};
  std::vector<int32_t> factors[2];
};

// Reports the size in force at the moment of the call, so it has to follow the setting it is meant
// to measure directly.
Size SizeOf(int camera) {
  Size size;
  size.known = VarnelSDK_GetSize(camera, &size.width, &size.height) == 0;
  return size;
}

// The order matters. The sensor modes come first and the mode found at open is set back before the
// reductions are tried, so the sizes of the reductions belong to that mode and not to the last one
// tried.
Modes Gather(int camera) {
  Modes m;
  m.modelKnown = VarnelSDK_GetCamParameter(camera, VARNEL_PARAM_SENSOR_TYPE, &m.model) == 0;
  VarnelSDK_GetResolutionRange(camera, &m.range);
  // This has to be read before the loop below changes the mode; otherwise there is nothing to set
  // back and nothing to mark as "at open".
  m.currentKnown = VarnelSDK_GetMode(camera, &m.currentMode) == 0;
  for (int mode = 0; mode < kSensorModes; ++mode) {
    const int code = VarnelSDK_SetMode(camera, mode);
    // The camera is open at this point, so this code is taken as the kit's answer for a mode the
    // model lacks. Other refusals are kept with their code.
    if (code == VARNEL_ERR_NOT_OPEN) continue;  // not a mode of this model
    // The size is read only for an accepted mode; after a refusal it would not be the size of the
    // mode being listed.
    m.sensor.push_back({mode, code, code == 0 ? SizeOf(camera) : Size{}});
  }
  if (m.currentKnown) VarnelSDK_SetMode(camera, m.currentMode);
  for (int mode = 0; mode <= kHighestTriggerMode; ++mode) {
    m.triggers.push_back({mode, VarnelSDK_SetTrigger(camera, mode)});
    // Runs after a refusal as well as after a success, and its own result is not recorded. The
    // code stored above is that of the try alone.
    VarnelSDK_SetTrigger(camera, kFreeRunning);
  }
  for (int kind = 0; kind <= 1; ++kind) {
    // Value 0 is not tried as a choice because it stands for no reduction, as the call that sets
    // it back below shows.
    for (int value = 1; value <= 2; ++value) {
      if (VarnelSDK_SetBinSkip(camera, value, kind) != 0) continue;
      // The size has to be taken before the next line removes the reduction again.
      m.reductions.push_back({kind, value, SizeOf(camera)});
      VarnelSDK_SetBinSkip(camera, 0, 0);
    }
  }
  int32_t count = 0;
  int32_t modes[kListRoom] = {};
  // The count comes from the device, so it is checked before it is used as a length. At most 10
  // entries are copied out of the 64 there is room for; a count outside 0 to 10 leaves the list
  // marked as unknown.
  if (VarnelSDK_GetModeList(camera, &count, modes) == 0 && count >= 0 && count <= kSensorModes) {
    m.deviceModesKnown = true;
    m.deviceModes.assign(modes, modes + count);
  }
  for (int kind = 0; kind <= 1; ++kind) {
    int32_t entries = 0;
    int32_t list[3] = {};
    if (VarnelSDK_GetBinSkipList(camera, kind, &entries, list) != 0) continue;
    m.factorsKnown[kind] = true;
    // Entry 0 is skipped and the index stays inside the array of 3, whatever count came back. With
    // 3 entries, list[1] and list[2] are kept; with 1 entry the result is empty.
    for (int i = 1; i < entries && i < 3; ++i) m.factors[kind].push_back(list[i]);
  }
  return m;
}

// Why the kit refused a trigger mode, for a refusal worth a line.
std::string TriggerRefusal(const TriggerMode& t) {
  // Callers deal with VARNEL_ERR_ARGUMENT themselves, since it means that the model has no such
  // mode.
  if (t.code == VARNEL_ERR_NOT_OPEN) return "needs a newer firmware or the camera variant";
  return "refused by the device (code " + std::to_string(t.code) + ")";
}

void PrintText(int camera, const Modes& m) {
  const std::string largest = m.range.maxWidth > 0 ? std::to_string(m.range.maxWidth) + "x" +
                                                         std::to_string(m.range.maxHeight)
                                                   : std::string("not in the kit's catalogue");
  // The temporary string behind c_str() lives until printf returns, so it may be built inside the
  // call.
  std::printf("camera %d: model %s, largest image %s\n", camera,
              m.modelKnown ? std::to_string(m.model).c_str() : "?", largest.c_str());
  std::printf("sensor modes (--mode M):\n");
  int accepted = 0;
  for (const SensorMode& s : m.sensor) {
    if (s.code != 0) {
      std::printf("  %d  refused by the device (code %d)\n", s.mode, s.code);
      continue;
    }
    ++accepted;
    // Without the test of currentKnown, the default of 0 would mark mode 0 as the one at open
    // whenever the mode could not be read.
    std::printf("  %d  %s%s\n", s.mode, s.size.Text().c_str(),
                m.currentKnown && s.mode == m.currentMode ? "  (at open)" : "");
  }
  // Counts accepted modes and not lines, so "none" can follow a list made up only of refusals.
  if (accepted == 0) std::printf("  none\n");
  std::printf("trigger modes (--trigger T), each from free running (3):\n");
  for (const TriggerMode& t : m.triggers) {
    // A mode that fails with VARNEL_ERR_ARGUMENT gets no line here; the JSON output lists it with
    // a reason.
    if (t.code == 0) {
      std::printf("  %d  %s\n", t.mode, tool::TriggerName(t.mode));
    } else if (t.code != VARNEL_ERR_ARGUMENT) {
      std::printf("  %d  %s: %s\n", t.mode, tool::TriggerName(t.mode), TriggerRefusal(t).c_str());
    }
  }
  std::printf("reductions (--bin V,KIND):\n");
  for (int kind = 0; kind <= 1; ++kind) {
    std::string line;
    // Collects one kind at a time on one line. If a 1280x1024 camera reports exact halves and
    // quarters, the line for kind 0 reads "kind 0:  1 (halve) 640x512  2 (quarter) 320x256".
    for (const Reduction& r : m.reductions) {
      if (r.kind != kind) continue;
      line += "  " + std::to_string(r.value) + " (" + (r.value == 1 ? "halve" : "quarter") + ") " +
              r.size.Text();
    }
    std::printf("  kind %d:%s\n", kind, line.empty() ? "  none" : line.c_str());
  }
  if (m.deviceModesKnown) {
    std::printf("device's mode list:");
    for (int32_t mode : m.deviceModes) std::printf(" %d", mode);
    std::printf("\n");
  }
  for (int kind = 0; kind <= 1; ++kind) {
    if (!m.factorsKnown[kind]) continue;
    std::printf("device's factor codes, kind %d:", kind);
    for (int32_t code : m.factors[kind]) std::printf(" %d", code);
    std::printf(m.factors[kind].empty() ? " none\n" : "\n");
  }
}

void PrintJson(int camera, const Modes& m) {
  tool::Json json;
  json.Object().Field("index", camera);
  if (m.modelKnown) {
    json.Field("model", static_cast<int>(m.model));
  } else {
    json.Null("model");
  }
  json.Field("max_width", static_cast<int>(m.range.maxWidth))
      .Field("max_height", static_cast<int>(m.range.maxHeight));
  json.Array("sensor_modes");
  for (const SensorMode& s : m.sensor) {
    json.Object().Field("mode", s.mode).Field("accepted", s.code == 0).Field("code", s.code);
    // Width and height are left out when the size is unknown, so a program reading this must
    // expect a mode without them.
    if (s.size.known) json.Field("width", static_cast<int>(s.size.width))
                          .Field("height", static_cast<int>(s.size.height));
    json.Field("at_open", m.currentKnown && s.mode == m.currentMode).End();
  }
  json.End().Array("trigger_modes");
  for (const TriggerMode& t : m.triggers) {
    json.Object().Field("mode", t.mode).Field("name", tool::TriggerName(t.mode))
        .Field("accepted", t.code == 0).Field("code", t.code);
    // The reason appears only for a refused mode. The argument error is worded here, before
    // TriggerRefusal, which has no text of its own for it.
    if (t.code != 0) json.Field("reason", t.code == VARNEL_ERR_ARGUMENT
                                              ? std::string("not a mode of this model")
                                              : TriggerRefusal(t));
    json.End();
  }
  json.End().Array("reductions");
  for (const Reduction& r : m.reductions) {
    json.Object().Field("kind", r.kind).Field("value", r.value)
        .Field("width", static_cast<int>(r.size.width))
        .Field("height", static_cast<int>(r.size.height)).End();
  }
  json.End().Array("device_modes");
  // The null key writes a bare value, since the elements of an array have no names.
  for (int32_t mode : m.deviceModes) json.Field(nullptr, static_cast<int>(mode));
  json.End();
  // Both arrays are written even if a list could not be read, so here an empty array stands for
  // either case.
  for (int kind = 0; kind <= 1; ++kind) {
    json.Array(kind == 0 ? "device_factors_kind_0" : "device_factors_kind_1");
    for (int32_t code : m.factors[kind]) json.Field(nullptr, static_cast<int>(code));
    json.End();
  }
  json.End().Print();
}

int RunModes(const std::vector<std::string>& input) {
  std::vector<std::string> args = input;
  const bool asJson = tool::TakeFlag(args, "--json");
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: varnel modes N [--json]\n");
    return tool::kExitUsage;
  }
  // Gather changes the camera's settings while it runs and sets them back before it returns, so
  // the printing happens with the tries already over.
  return tool::WithOpenCamera(args[0], [asJson](int camera) {
    const Modes modes = Gather(camera);
    if (asJson) {
      PrintJson(camera, modes);
    } else {
      PrintText(camera, modes);
    }
    return tool::kExitOk;
  });
}

}  // namespace

VARNEL_COMMAND("modes", "N [--json]",
               "list the sensor modes, trigger modes and reductions of camera N", RunModes,
               "Each choice is tried on the opened camera and set back afterwards.\n");
