// varnelsrc: a live GstPushSrc that streams one camera through the kit's C
// interface.
#pragma once

#include <gst/base/gstpushsrc.h>
#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_TYPE_VARNEL_SRC (gst_varnel_src_get_type())
G_DECLARE_FINAL_TYPE(GstVarnelSrc, gst_varnel_src, GST, VARNEL_SRC, GstPushSrc)

G_END_DECLS
