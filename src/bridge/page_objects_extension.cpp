// The web-process side of the bridge: defines the seven page objects in every
// frame of the program's own pages and of the song service's pages before any
// page script runs, checks each call's arguments, sends it to
// the program as a page-call message and, for the calls that wait, returns the
// result that comes back through the result pipe.
#include <gio/gunixfdlist.h>
#include <jsc/jsc.h>
#include <webkit2/webkit-web-extension.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "bridge/lum_pipe.h"
#include "bridge/page_api.h"
#include "bridge/page_call_message.h"
#include "bridge/page_origins.h"

namespace korvela {
namespace {

WebKitWebExtension* theExtension = nullptr;
TPageOrigins theOrigins;

struct MethodBinding {
  guint64 pageId;
  const PageMethod* method;
  std::string documentUri;  // the calling document's address, checked again by the program
};

struct PageBinding {
  guint64 pageId;
};

ScriptArg ToScriptArg(JSCValue* value) {
  ScriptArg a;
  if (jsc_value_is_boolean(value)) {
    a.kind = ScriptArg::Kind::Boolean;
    a.boolean = jsc_value_to_boolean(value);
  } else if (jsc_value_is_number(value)) {
    a.kind = ScriptArg::Kind::Number;
    a.number = jsc_value_to_double(value);
  } else if (jsc_value_is_string(value)) {
    a.kind = ScriptArg::Kind::String;
    gchar* text = jsc_value_to_string(value);
    a.text = text != nullptr ? text : "";
    g_free(text);
  }
  return a;
}

void SendToView(guint64 pageId, const char* name, GVariant* parameters, GUnixFDList* fds) {
  WebKitWebPage* page = webkit_web_extension_get_page(theExtension, pageId);
  if (page == nullptr) {
    g_variant_unref(g_variant_ref_sink(parameters));
    return;
  }
  WebKitUserMessage* message = fds != nullptr ? webkit_user_message_new_with_fd_list(name, parameters, fds)
                                              : webkit_user_message_new(name, parameters);
  webkit_web_page_send_message_to_view(page, message, nullptr, nullptr, nullptr);
}

JSCValue* OnPageCall(GPtrArray* values, gpointer data) {
  const auto* binding = static_cast<const MethodBinding*>(data);
  const PageMethod& method = *binding->method;
  JSCContext* context = jsc_context_get_current();
  std::vector<ScriptArg> args;
  args.reserve(values != nullptr ? values->len : 0);
  for (guint i = 0; values != nullptr && i < values->len; ++i) args.push_back(ToScriptArg(JSC_VALUE(values->pdata[i])));
  const std::optional<PageArgs> converted = ConvertScriptArgs(method, args);
  if (!converted) return jsc_value_new_undefined(context);

  const std::string name(method.messageName);
  GUnixFDList* fds = nullptr;
  if (method.Waits()) {
    const int sendEnd = TLumPipe::PrepareResult(name);
    if (sendEnd >= 0) fds = g_unix_fd_list_new_from_array(&sendEnd, 1);
  }
  PageArgs message;
  message.reserve(converted->size() + 1);
  message.emplace_back(binding->documentUri);
  message.insert(message.end(), converted->begin(), converted->end());
  SendToView(binding->pageId, name.c_str(), PageArgsToVariant(message), fds);
  if (fds != nullptr) g_object_unref(fds);

  switch (method.result) {
    case ResultKind::String: {
      const std::string text = TLumPipe::GetResultAsString(name);
      return jsc_value_new_string(context, text.c_str());
    }
    case ResultKind::Integer: return jsc_value_new_number(context, TLumPipe::GetResultAsInteger(name));
    case ResultKind::Boolean: return jsc_value_new_boolean(context, TLumPipe::GetResultAsInteger(name) != 0);
    case ResultKind::None: break;
  }
  return jsc_value_new_undefined(context);
}

void OnEditableFocus(gboolean editable, gpointer data) {
  const auto* binding = static_cast<const PageBinding*>(data);
  SendToView(binding->pageId, kEditableFocusMessage, g_variant_new("(b)", editable), nullptr);
}

// Reports whether the keyboard focus is in a field that takes typing, so the
// program leaves such keys to the field.
constexpr const char* kFocusWatch = R"JS((function (report) {
  function editable(el) {
    if (!el) return false;
    if (el.isContentEditable) return true;
    if (el.disabled || el.readOnly) return false;
    if (el.tagName === 'TEXTAREA') return true;
    if (el.tagName !== 'INPUT') return false;
    var t = (el.type || 'text').toLowerCase();
    return ['text', 'search', 'password', 'email', 'number', 'tel', 'url', 'date', 'time'].indexOf(t) >= 0;
  }
  window.addEventListener('focusin', function (e) { report(editable(e.target)); }, true);
  window.addEventListener('focusout', function () { report(false); }, true);
}))JS";

void OnFrameLoadEnd(const char* address, gpointer data) {
  const auto* binding = static_cast<const PageBinding*>(data);
  SendToView(binding->pageId, kFrameLoadEndMessage, g_variant_new("(s)", address != nullptr ? address : ""), nullptr);
}

constexpr const char* kFrameLoadWatch = R"JS((function (report) {
  window.addEventListener('load', function () { report(location.href); });
}))JS";

void OnVideoRect(gdouble left, gdouble top, gdouble width, gdouble height, gpointer data) {
  const auto* binding = static_cast<const PageBinding*>(data);
  SendToView(binding->pageId, kVideoRectMessage, g_variant_new("(dddd)", left, top, width, height), nullptr);
}

// Follows the page's video element (the first plug-in embed of the top frame) and
// reports its viewport rectangle whenever it changes, an empty one when there is
// none or it is hidden. Observers and listeners only queue a check for the next
// frame, so a page that changes a lot still costs one look per frame at most; a
// rectangle that changed is looked at again the frame after, which follows
// transitions and animations until the element rests.
constexpr const char* kVideoWatch = R"JS((function (report) {
  var selector = 'embed[type="application/x-ppapi-debug"]';
  var element = null, last = null, queued = false;
  var sizes = typeof ResizeObserver === 'function' ? new ResizeObserver(queue) : null;
  var changes = typeof MutationObserver === 'function' ? new MutationObserver(queue) : null;
  function rectOf(el) {
    if (!el || !el.isConnected) return [0, 0, 0, 0];
    var r = el.getBoundingClientRect();
    if (!(r.width > 0 && r.height > 0) || getComputedStyle(el).visibility !== 'visible') return [0, 0, 0, 0];
    return [r.left, r.top, r.width, r.height];
  }
  function check() {
    queued = false;
    var el = document.querySelector(selector);
    if (el !== element) {
      if (sizes && element) sizes.unobserve(element);
      if (sizes && el) sizes.observe(el);
      element = el;
    }
    var r = rectOf(el);
    if (last && r[0] === last[0] && r[1] === last[1] && r[2] === last[2] && r[3] === last[3]) return;
    last = r;
    report(r[0], r[1], r[2], r[3]);
    queue();
  }
  function queue() {
    if (queued) return;
    queued = true;
    requestAnimationFrame(check);
  }
  function watchDocument() {
    if (changes) changes.observe(document, {childList: true, subtree: true, attributes: true, characterData: true});
    queue();
  }
  ['resize', 'scroll', 'transitionrun', 'transitionstart', 'transitionend', 'animationstart', 'animationend', 'load']
    .forEach(function (type) { window.addEventListener(type, queue, true); });
  window.addEventListener('DOMContentLoaded', watchDocument);
  watchDocument();
}))JS";

// Runs `script`, a function taking a report callback, with a native callback
// that reports for this page; the callback takes arguments of `argTypes`.
void InstallWatch(JSCContext* context, guint64 pageId, const char* script, GCallback onReport,
                  std::initializer_list<GType> argTypes) {
  std::vector<GType> types(argTypes);
  JSCValue* report = jsc_value_new_functionv(
      context, nullptr, onReport, new PageBinding{pageId}, [](gpointer p) { delete static_cast<PageBinding*>(p); },
      G_TYPE_NONE, static_cast<guint>(types.size()), types.data());
  JSCValue* install = jsc_context_evaluate(context, script, -1);
  if (jsc_value_is_function(install)) {
    JSCValue* result = jsc_value_function_call(install, JSC_TYPE_VALUE, report, G_TYPE_NONE);
    g_clear_object(&result);
  }
  g_object_unref(install);
  g_object_unref(report);
  jsc_context_clear_exception(context);
}

void OnWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  const guint64 pageId = webkit_web_page_get_id(page);
  const gchar* uri = webkit_frame_get_uri(frame);
  const std::string documentUri = uri != nullptr ? uri : "";
  const bool withPageObjects = theOrigins.Allows(documentUri);
  for (const PageObject& object : PageObjects()) {
    if (!withPageObjects) break;
    JSCValue* target = jsc_value_new_object(context, nullptr, nullptr);
    for (const PageMethod& method : object.methods) {
      const std::string methodName(method.name);
      JSCValue* fn = jsc_value_new_function_variadic(
          context, methodName.c_str(), G_CALLBACK(OnPageCall), new MethodBinding{pageId, &method, documentUri},
          [](gpointer p) { delete static_cast<MethodBinding*>(p); }, JSC_TYPE_VALUE);
      jsc_value_object_set_property(target, methodName.c_str(), fn);
      g_object_unref(fn);
    }
    jsc_context_set_value(context, std::string(object.globalName).c_str(), target);
    g_object_unref(target);
  }
  InstallWatch(context, pageId, kFocusWatch, G_CALLBACK(OnEditableFocus), {G_TYPE_BOOLEAN});
  if (webkit_frame_is_main_frame(frame)) {
    InstallWatch(context, pageId, kVideoWatch, G_CALLBACK(OnVideoRect),
                 {G_TYPE_DOUBLE, G_TYPE_DOUBLE, G_TYPE_DOUBLE, G_TYPE_DOUBLE});
  } else if (withPageObjects) {
    InstallWatch(context, pageId, kFrameLoadWatch, G_CALLBACK(OnFrameLoadEnd), {G_TYPE_STRING});
  }
  g_object_unref(context);
}

// The program sends the service's origins again when they change.
gboolean OnProgramMessage(WebKitWebExtension*, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), kPageOriginsMessage) != 0) return FALSE;
  theOrigins = TPageOrigins::FromVariant(webkit_user_message_get_parameters(message));
  return TRUE;
}

}  // namespace
}  // namespace korvela

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* userData) {
  korvela::theExtension = extension;
  korvela::theOrigins = korvela::TPageOrigins::FromVariant(const_cast<GVariant*>(userData));
  g_signal_connect(extension, "user-message-received", G_CALLBACK(korvela::OnProgramMessage), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(korvela::OnWindowObjectCleared), nullptr);
}
