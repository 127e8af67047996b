#pragma once
// brenviksrc: the Brenvik thermal camera as a live GStreamer source, over the camera
// library (brenvik_camera.h).
#include <gst/base/gstpushsrc.h>
#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_TYPE_BRENVIK_SRC (gst_brenvik_src_get_type())
G_DECLARE_FINAL_TYPE(GstBrenvikSrc, gst_brenvik_src, GST, BRENVIK_SRC, GstPushSrc)

GST_ELEMENT_REGISTER_DECLARE(brenviksrc);

G_END_DECLS
