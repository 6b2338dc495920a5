// The WebKitGTK functions the web view calls, bound to WebKitGTK when the first web view is
// made. WebKitGTK brings some ninety libraries with it; linked directly, the loader would map
// and relocate them all before the main window could show, although only the sign-in and
// browser windows hold a web view.
#include <webkit2/webkit2.h>

#include <mutex>

#include "platform/library.h"
#include "platform/ui/WkeWebkit.h"

#define WEBKIT_FORWARD extern "C"

namespace {

struct WebKitFunctions {
  decltype(&webkit_web_view_get_type) view_get_type = nullptr;
  decltype(&webkit_web_view_new_with_user_content_manager) view_new = nullptr;
  decltype(&webkit_web_view_get_user_content_manager) view_get_content_manager = nullptr;
  decltype(&webkit_web_view_get_context) view_get_context = nullptr;
  decltype(&webkit_web_view_get_uri) view_get_uri = nullptr;
  decltype(&webkit_web_view_load_uri) view_load_uri = nullptr;
  decltype(&webkit_web_view_reload) view_reload = nullptr;
  decltype(&webkit_web_view_go_back) view_go_back = nullptr;
  decltype(&webkit_web_view_go_forward) view_go_forward = nullptr;
  decltype(&webkit_web_view_set_zoom_level) view_set_zoom_level = nullptr;
  decltype(&webkit_web_context_get_default) context_get_default = nullptr;
  decltype(&webkit_web_context_get_cookie_manager) context_get_cookie_manager = nullptr;
  decltype(&webkit_web_context_allow_tls_certificate_for_host) context_allow_certificate = nullptr;
  decltype(&webkit_cookie_manager_set_persistent_storage) cookies_set_storage = nullptr;
  decltype(&webkit_user_content_manager_new) content_manager_new = nullptr;
  decltype(&webkit_user_content_manager_register_script_message_handler_in_world)
      register_handler_in_world = nullptr;
  decltype(&webkit_user_content_manager_add_script) add_script = nullptr;
  decltype(&webkit_user_script_new) script_new = nullptr;
  decltype(&webkit_user_script_new_for_world) script_new_for_world = nullptr;
  decltype(&webkit_user_script_unref) script_unref = nullptr;
  decltype(&webkit_javascript_result_get_js_value) result_get_value = nullptr;
  decltype(&jsc_value_is_string) value_is_string = nullptr;
  decltype(&jsc_value_to_string) value_to_string = nullptr;
  decltype(&jsc_value_is_object) value_is_object = nullptr;
  decltype(&jsc_value_object_get_property) value_get_property = nullptr;
  decltype(&webkit_network_error_quark) network_error_quark = nullptr;
  bool loaded = false;
};

const WebKitFunctions& WebKit() {
  static WebKitFunctions f;
  static std::once_flag once;
  std::call_once(once, [] {
    std::string why;
    void* library = OpenSystemLibrary("libwebkit2gtk-4.1.so.0", why);
    if (!library) {
      g_warning("WebKitGTK did not load: %s", why.c_str());
      return;
    }
    // Its types stay registered with GObject: the library is never closed.
    f.loaded =
        BindSymbol(library, "webkit_web_view_get_type", f.view_get_type) &&
        BindSymbol(library, "webkit_web_view_new_with_user_content_manager", f.view_new) &&
        BindSymbol(library, "webkit_web_view_get_user_content_manager",
                   f.view_get_content_manager) &&
        BindSymbol(library, "webkit_web_view_get_context", f.view_get_context) &&
        BindSymbol(library, "webkit_web_view_get_uri", f.view_get_uri) &&
        BindSymbol(library, "webkit_web_view_load_uri", f.view_load_uri) &&
        BindSymbol(library, "webkit_web_view_reload", f.view_reload) &&
        BindSymbol(library, "webkit_web_view_go_back", f.view_go_back) &&
        BindSymbol(library, "webkit_web_view_go_forward", f.view_go_forward) &&
        BindSymbol(library, "webkit_web_view_set_zoom_level", f.view_set_zoom_level) &&
        BindSymbol(library, "webkit_web_context_get_default", f.context_get_default) &&
        BindSymbol(library, "webkit_web_context_get_cookie_manager",
                   f.context_get_cookie_manager) &&
        BindSymbol(library, "webkit_web_context_allow_tls_certificate_for_host",
                   f.context_allow_certificate) &&
        BindSymbol(library, "webkit_cookie_manager_set_persistent_storage",
                   f.cookies_set_storage) &&
        BindSymbol(library, "webkit_user_content_manager_new", f.content_manager_new) &&
        BindSymbol(library, "webkit_user_content_manager_register_script_message_handler_in_world",
                   f.register_handler_in_world) &&
        BindSymbol(library, "webkit_user_content_manager_add_script", f.add_script) &&
        BindSymbol(library, "webkit_user_script_new", f.script_new) &&
        BindSymbol(library, "webkit_user_script_new_for_world", f.script_new_for_world) &&
        BindSymbol(library, "webkit_user_script_unref", f.script_unref) &&
        BindSymbol(library, "webkit_javascript_result_get_js_value", f.result_get_value) &&
        BindSymbol(library, "jsc_value_is_string", f.value_is_string) &&
        BindSymbol(library, "jsc_value_to_string", f.value_to_string) &&
        BindSymbol(library, "jsc_value_is_object", f.value_is_object) &&
        BindSymbol(library, "jsc_value_object_get_property", f.value_get_property) &&
        BindSymbol(library, "webkit_network_error_quark", f.network_error_quark);
    if (!f.loaded) g_warning("WebKitGTK lacks a function the web view calls");
  });
  return f;
}

}  // namespace

bool WebKitAvailable() { return WebKit().loaded; }

WEBKIT_FORWARD GType webkit_web_view_get_type(void) {
  return WebKit().loaded ? WebKit().view_get_type() : G_TYPE_INVALID;
}

WEBKIT_FORWARD GtkWidget* webkit_web_view_new_with_user_content_manager(
    WebKitUserContentManager* manager) {
  return WebKit().loaded ? WebKit().view_new(manager) : nullptr;
}

WEBKIT_FORWARD WebKitUserContentManager* webkit_web_view_get_user_content_manager(
    WebKitWebView* view) {
  return WebKit().loaded ? WebKit().view_get_content_manager(view) : nullptr;
}

WEBKIT_FORWARD WebKitWebContext* webkit_web_view_get_context(WebKitWebView* view) {
  return WebKit().loaded ? WebKit().view_get_context(view) : nullptr;
}

WEBKIT_FORWARD const gchar* webkit_web_view_get_uri(WebKitWebView* view) {
  return WebKit().loaded ? WebKit().view_get_uri(view) : nullptr;
}

WEBKIT_FORWARD void webkit_web_view_load_uri(WebKitWebView* view, const gchar* uri) {
  if (WebKit().loaded) WebKit().view_load_uri(view, uri);
}

WEBKIT_FORWARD void webkit_web_view_reload(WebKitWebView* view) {
  if (WebKit().loaded) WebKit().view_reload(view);
}

WEBKIT_FORWARD void webkit_web_view_go_back(WebKitWebView* view) {
  if (WebKit().loaded) WebKit().view_go_back(view);
}

WEBKIT_FORWARD void webkit_web_view_go_forward(WebKitWebView* view) {
  if (WebKit().loaded) WebKit().view_go_forward(view);
}

WEBKIT_FORWARD void webkit_web_view_set_zoom_level(WebKitWebView* view, gdouble level) {
  if (WebKit().loaded) WebKit().view_set_zoom_level(view, level);
}

WEBKIT_FORWARD WebKitWebContext* webkit_web_context_get_default(void) {
  return WebKit().loaded ? WebKit().context_get_default() : nullptr;
}

WEBKIT_FORWARD WebKitCookieManager* webkit_web_context_get_cookie_manager(
    WebKitWebContext* context) {
  return WebKit().loaded ? WebKit().context_get_cookie_manager(context) : nullptr;
}

WEBKIT_FORWARD void webkit_web_context_allow_tls_certificate_for_host(WebKitWebContext* context,
                                                                      GTlsCertificate* certificate,
                                                                      const gchar* host) {
  if (WebKit().loaded) WebKit().context_allow_certificate(context, certificate, host);
}

WEBKIT_FORWARD void webkit_cookie_manager_set_persistent_storage(
    WebKitCookieManager* cookies, const gchar* file, WebKitCookiePersistentStorage storage) {
  if (WebKit().loaded) WebKit().cookies_set_storage(cookies, file, storage);
}

WEBKIT_FORWARD WebKitUserContentManager* webkit_user_content_manager_new(void) {
  return WebKit().loaded ? WebKit().content_manager_new() : nullptr;
}

WEBKIT_FORWARD gboolean webkit_user_content_manager_register_script_message_handler_in_world(
    WebKitUserContentManager* manager, const gchar* name, const gchar* world) {
  return WebKit().loaded ? WebKit().register_handler_in_world(manager, name, world) : FALSE;
}

WEBKIT_FORWARD void webkit_user_content_manager_add_script(WebKitUserContentManager* manager,
                                                           WebKitUserScript* script) {
  if (WebKit().loaded) WebKit().add_script(manager, script);
}

WEBKIT_FORWARD WebKitUserScript* webkit_user_script_new(const gchar* source,
                                                        WebKitUserContentInjectedFrames frames,
                                                        WebKitUserScriptInjectionTime time,
                                                        const gchar* const* allow,
                                                        const gchar* const* block) {
  return WebKit().loaded ? WebKit().script_new(source, frames, time, allow, block) : nullptr;
}

WEBKIT_FORWARD WebKitUserScript* webkit_user_script_new_for_world(
    const gchar* source, WebKitUserContentInjectedFrames frames, WebKitUserScriptInjectionTime time,
    const gchar* world, const gchar* const* allow, const gchar* const* block) {
  return WebKit().loaded ? WebKit().script_new_for_world(source, frames, time, world, allow, block)
                         : nullptr;
}

WEBKIT_FORWARD void webkit_user_script_unref(WebKitUserScript* script) {
  if (WebKit().loaded) WebKit().script_unref(script);
}

WEBKIT_FORWARD JSCValue* webkit_javascript_result_get_js_value(WebKitJavascriptResult* result) {
  return WebKit().loaded ? WebKit().result_get_value(result) : nullptr;
}

WEBKIT_FORWARD gboolean jsc_value_is_string(JSCValue* value) {
  return WebKit().loaded ? WebKit().value_is_string(value) : FALSE;
}

WEBKIT_FORWARD char* jsc_value_to_string(JSCValue* value) {
  return WebKit().loaded ? WebKit().value_to_string(value) : nullptr;
}

WEBKIT_FORWARD gboolean jsc_value_is_object(JSCValue* value) {
  return WebKit().loaded ? WebKit().value_is_object(value) : FALSE;
}

WEBKIT_FORWARD JSCValue* jsc_value_object_get_property(JSCValue* value, const char* name) {
  return WebKit().loaded ? WebKit().value_get_property(value, name) : nullptr;
}

// Declared visible by its header, so it cannot be kept inside; it forwards all the same.
extern "C" GQuark webkit_network_error_quark(void) {
  return WebKit().loaded ? WebKit().network_error_quark() : 0;
}
