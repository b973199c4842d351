/*
 * Extracts readable error text from GStreamer messages, given directly or waiting on a pipeline's
 * bus.
 */
#include "voice/gst_messages.h"

#include <gst/gst.h>

#include "platform/debug_log.h"

namespace korvela {

std::string GstErrorText(GstMessage* message, const std::string& logPrefix) {
  GError* error = nullptr;
  gchar* debug = nullptr;
  gst_message_parse_error(message, &error, &debug);
  // Copied before g_error_free releases the message's memory.
  std::string text = error != nullptr ? error->message : "unknown error";
  if (debug != nullptr) DebugLog(logPrefix + debug);
  if (error != nullptr) g_error_free(error);
  g_free(debug);
  return text;
}

std::string GstStartFailure(GstElement* pipeline, const std::string& otherwise, const std::string& logPrefix) {
  std::string why = otherwise;
  GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
  // Does not wait: with no error queued, `otherwise` stands. The popped error leaves the bus, so a
  // watch won't report it again.
  if (GstMessage* error = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
    why = GstErrorText(error, logPrefix);
    gst_message_unref(error);
  }
  gst_object_unref(bus);
  return why;
}

}  // namespace korvela
