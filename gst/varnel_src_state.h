// State of a varnelsrc element shared by its files: varnel_src.cpp (the
// element) and varnel_src_properties.cpp (its properties).
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "camera_session.h"
#include "frame_stream.h"
#include "varnel_src.h"

namespace varnelgst {

// The properties as set; guarded by the object lock.
struct Properties {
  gint camera = 0;
  gdouble exposure = -1.0;
  gint gain = -1;
  std::string parameters;
  gint mode = -1;
  std::string window;
  gint binning = -1;
  gint trigger = -1;
  gint region = -1;
};

struct SourceState {
  explicit SourceState(GstElement* element) : stream(element) {}
  Properties properties;
  // Guards session: opened by start, closed by stop (application thread),
  // started by the first create (streaming thread), changed by live settings.
  std::mutex sessionMutex;
  std::unique_ptr<CameraSession> session;
  bool started = false;      // streaming thread, and stop once it has ended
  uint64_t postedDrops = 0;  // streaming thread
  FrameStream stream;
};

SourceState& StateOf(gpointer object);

// An error or warning message with the kit's export and code in its details
// ("varnel-function", "varnel-code").
void PostKitMessage(GstVarnelSrc* self, GstMessageType type, const KitError& error);

// Installs the properties and their accessors on the class.
void InstallProperties(GObjectClass* object_class);

}  // namespace varnelgst

struct _GstVarnelSrc {
  GstPushSrc parent;
  varnelgst::SourceState* state;
};
