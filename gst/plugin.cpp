// The "varnel" plugin: the varnelsrc element.
#include <gst/gst.h>

#include "varnel_src.h"

namespace {

gboolean PluginInit(GstPlugin* plugin) {
  // Rank none keeps autoplugging from choosing the element, so pipelines must name it; a FALSE
  // result makes loading the plugin fail.
  return gst_element_register(plugin, "varnelsrc", GST_RANK_NONE, GST_TYPE_VARNEL_SRC);
}

}  // namespace

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, varnel,
                  "Varnel USB cameras through the VarnelSDK kit", PluginInit, VARNEL_GST_VERSION,
                  "Proprietary", PACKAGE, "VarnelSDK")
