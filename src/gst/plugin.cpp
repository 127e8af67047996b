// The GStreamer plugin "brenvik" (libgstbrenvik.so): the element brenviksrc.
#include <gst/gst.h>

#include "gst/brenviksrc.h"

// The plugin's source module, as GStreamer lists it.
#define PACKAGE "brenvik"

namespace {

gboolean plugin_init(GstPlugin* plugin) { return GST_ELEMENT_REGISTER(brenviksrc, plugin); }

}  // namespace

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, brenvik, "The Brenvik thermal camera as a live video source",
                  plugin_init, BRENVIK_VERSION, "Proprietary", "brenvik", "brenvik_capture")
