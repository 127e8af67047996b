// brenvikgreyrgb: a video filter that maps each grey format to RGB and passes RGB and RGBA
// through. It runs on the streaming thread only and keeps no state of its own.
#include "serve/grey_rgb.h"

#include <gst/video/gstvideofilter.h>
#include <gst/video/video.h>

#include <cstring>
#include <initializer_list>

G_BEGIN_DECLS
#define GST_TYPE_BRENVIK_GREY_RGB (gst_brenvik_grey_rgb_get_type())
G_DECLARE_FINAL_TYPE(GstBrenvikGreyRgb, gst_brenvik_grey_rgb, GST, BRENVIK_GREY_RGB, GstVideoFilter)
G_END_DECLS

struct _GstBrenvikGreyRgb {
  GstVideoFilter parent;
};

G_DEFINE_TYPE(GstBrenvikGreyRgb, gst_brenvik_grey_rgb, GST_TYPE_VIDEO_FILTER)

namespace {

// The sink takes both grey formats plus RGB and RGBA, but the source offers only RGB and RGBA;
// addCounterparts' table maps between them.
GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(GST_VIDEO_CAPS_MAKE("{ GRAY8, GRAY16_LE, RGB, RGBA }")));
GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(GST_VIDEO_CAPS_MAKE("{ RGB, RGBA }")));

// The formats on the other side of the filter from `format`, added to `into` (a list).
void addCounterparts(GstPadDirection direction, const char* format, GValue* into) {
  static const char* const kSinkToSrc[][2] = {{"GRAY8", "RGB"}, {"GRAY16_LE", "RGB"}, {"RGB", "RGB"}, {"RGBA", "RGBA"}};
  for (const auto& pair : kSinkToSrc) {
    // The table is read forwards for caps on the sink, giving what the source may offer, and
    // backwards for caps on the source. So RGB on the source gives GRAY8, GRAY16_LE and RGB, while
    // RGBA gives only RGBA.
    const char* from = direction == GST_PAD_SINK ? pair[0] : pair[1];
    const char* to = direction == GST_PAD_SINK ? pair[1] : pair[0];
    if (std::strcmp(from, format) != 0) continue;
    bool present = false;
    // A format already in the list is skipped, so sink caps of GRAY8 and GRAY16_LE yield a single
    // RGB.
    for (guint i = 0; i < gst_value_list_get_size(into); ++i)
      present = present || std::strcmp(g_value_get_string(gst_value_list_get_value(into, i)), to) == 0;
    if (present) continue;
    GValue value = G_VALUE_INIT;
    g_value_init(&value, G_TYPE_STRING);
    g_value_set_string(&value, to);
    // The list takes over `value`, which is why it is not unset here.
    gst_value_list_append_and_take_value(into, &value);
  }
}

GstCaps* gst_brenvik_grey_rgb_transform_caps(GstBaseTransform*, GstPadDirection direction, GstCaps* caps,
                                             GstCaps* filter) {
  GstCaps* result = gst_caps_new_empty();
  for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
    GstStructure* s = gst_structure_copy(gst_caps_get_structure(caps, i));
    GValue formats = G_VALUE_INIT;
    g_value_init(&formats, GST_TYPE_LIST);
    const GValue* format = gst_structure_get_value(s, "format");
    // A structure with no format field stands for every format, so it gets the counterparts of all
    // four.
    if (format == nullptr) {
      for (const char* any : {"GRAY8", "GRAY16_LE", "RGB", "RGBA"}) addCounterparts(direction, any, &formats);
    } else if (G_VALUE_HOLDS_STRING(format)) {
      addCounterparts(direction, g_value_get_string(format), &formats);
    } else if (GST_VALUE_HOLDS_LIST(format)) {
      for (guint k = 0; k < gst_value_list_get_size(format); ++k) {
        const GValue* one = gst_value_list_get_value(format, k);
        if (G_VALUE_HOLDS_STRING(one)) addCounterparts(direction, g_value_get_string(one), &formats);
      }
    }
    // A structure whose formats have no counterpart is dropped from the result, not passed on
    // unchanged. That covers an unknown format and a format value that is neither a string nor a
    // list.
    if (gst_value_list_get_size(&formats) > 0) {
      // The structure takes over `formats` and the merge takes over `s`; the other branch frees
      // both itself.
      gst_structure_take_value(s, "format", &formats);
      gst_structure_remove_fields(s, "colorimetry", "chroma-site", nullptr);  // grey's do not describe RGB
      result = gst_caps_merge_structure(result, s);
    } else {
      g_value_unset(&formats);
      gst_structure_free(s);
    }
  }
  if (filter != nullptr) {
    // Putting the filter first in the intersection keeps the filter's order of preference.
    GstCaps* both = gst_caps_intersect_full(filter, result, GST_CAPS_INTERSECT_FIRST);
    gst_caps_unref(result);
    result = both;
  }
  return result;
}

gboolean gst_brenvik_grey_rgb_set_info(GstVideoFilter* filter, GstCaps*, GstVideoInfo* in, GstCaps*,
                                       GstVideoInfo* out) {
  // RGB to RGB and RGBA to RGBA run as passthrough, so the base class forwards those buffers.
  // transform_frame therefore only gets GRAY8 or GRAY16_LE converted to RGB.
  gst_base_transform_set_passthrough(GST_BASE_TRANSFORM(filter),
                                     GST_VIDEO_INFO_FORMAT(in) == GST_VIDEO_INFO_FORMAT(out));
  return TRUE;
}

GstFlowReturn gst_brenvik_grey_rgb_transform_frame(GstVideoFilter*, GstVideoFrame* in, GstVideoFrame* out) {
  const int width = GST_VIDEO_FRAME_WIDTH(in), height = GST_VIDEO_FRAME_HEIGHT(in);
  // Rows are addressed through each plane's stride, because a row may be padded beyond width times
  // pixel size.
  const int inStride = GST_VIDEO_FRAME_PLANE_STRIDE(in, 0), outStride = GST_VIDEO_FRAME_PLANE_STRIDE(out, 0);
  const bool wide = GST_VIDEO_FRAME_FORMAT(in) == GST_VIDEO_FORMAT_GRAY16_LE;
  for (int y = 0; y < height; ++y) {
    const guint8* from = static_cast<const guint8*>(GST_VIDEO_FRAME_PLANE_DATA(in, 0)) + y * inStride;
    guint8* to = static_cast<guint8*>(GST_VIDEO_FRAME_PLANE_DATA(out, 0)) + y * outStride;
    for (int x = 0; x < width; ++x, to += 3) {
      if (wide) {
        // GRAY16_LE stores its low byte first. A value of 0x1234 is stored as 34 12 and becomes R
        // = 0x12, G = 0x34, B = 0.
        to[0] = from[2 * x + 1];
        to[1] = from[2 * x];
        to[2] = 0;
      } else {
        // Each output pixel is three bytes, hence `to += 3`; an 8-bit value v gives R = G = B = v.
        to[0] = to[1] = to[2] = from[x];
      }
    }
  }
  return GST_FLOW_OK;
}

}  // namespace

static void gst_brenvik_grey_rgb_class_init(GstBrenvikGreyRgbClass* klass) {
  GstElementClass* element = GST_ELEMENT_CLASS(klass);
  gst_element_class_set_static_metadata(element, "Grey as RGB", "Filter/Converter/Video",
                                        "Grey frames as RGB without loss: 8-bit grey in all three bytes, "
                                        "16-bit grey as its high byte in R and its low byte in G",
                                        "brenvik_capture developers");
  gst_element_class_add_static_pad_template(element, &sink_template);
  gst_element_class_add_static_pad_template(element, &src_template);
  // Only the caps mapping, the passthrough choice and the per-frame conversion are overridden;
  // everything else comes from the video filter.
  GST_BASE_TRANSFORM_CLASS(klass)->transform_caps = gst_brenvik_grey_rgb_transform_caps;
  GST_VIDEO_FILTER_CLASS(klass)->set_info = gst_brenvik_grey_rgb_set_info;
  GST_VIDEO_FILTER_CLASS(klass)->transform_frame = gst_brenvik_grey_rgb_transform_frame;
}

static void gst_brenvik_grey_rgb_init(GstBrenvikGreyRgb*) {}

bool registerGreyRgb() {
  // It is registered with no plugin and rank none, so within this process it is found only by name
  // and never picked by autoplugging.
  return gst_element_register(nullptr, "brenvikgreyrgb", GST_RANK_NONE, GST_TYPE_BRENVIK_GREY_RGB) == TRUE;
}
