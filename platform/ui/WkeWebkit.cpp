/*
 * Shows web pages in a WebKitGTK view inside a layout control and carries text from the page to a
 * callback. Navigate notes the address and its origin, and LoadPending gives the address to the
 * view, called again from SyncWidget because the view may not exist yet. A page's message goes
 * from the shim in the page's world through the bridge's world to a signal handler and on to
 * DeliverPageMessage, which compares origins before calling back. Load signals end in
 * DeliverLoadFinished, with m_failed keeping a failed load from being reported as a success too.
 * The engine switch and extra CA file are shared by all views.
 */
#include "platform/ui/WkeWebkit.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cctype>

#include "platform/text.h"

namespace {

std::atomic<bool> g_engineAvailable{true};
// A plain string without a lock, so it is to be set before pages start loading. While it is empty
// TrustedByExtraCa says no at once.
std::string g_extraCaFile;

// Whether the certificate chains up to the extra CA file for this host.
bool TrustedByExtraCa(GTlsCertificate* certificate, const char* uri) {
  if (g_extraCaFile.empty() || !certificate || !uri) return false;
  GError* error = nullptr;
  GTlsDatabase* database = g_tls_file_database_new(g_extraCaFile.c_str(), &error);
  if (!database) {
    if (error) g_error_free(error);
    return false;
  }
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  // Starts as an error, so an address that does not parse or has no host ends in a refusal; only a
  // check that returns no flag at all is accepted.
  GTlsCertificateFlags flags = G_TLS_CERTIFICATE_GENERIC_ERROR;
  if (parsed && g_uri_get_host(parsed)) {
    // The identity makes the check cover the host's name as well as the chain. The port is 0
    // because only the name matters here.
    GSocketConnectable* identity = g_network_address_new(g_uri_get_host(parsed), 0);
    flags = g_tls_database_verify_chain(database, certificate,
                                        G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER, identity,
                                        nullptr, G_TLS_DATABASE_VERIFY_NONE, nullptr, nullptr);
    g_object_unref(identity);
  }
  if (parsed) g_uri_unref(parsed);
  g_object_unref(database);
  return flags == 0;
}

std::string Lower(std::string s) {
  // Goes through unsigned char because std::tolower is undefined for negative values, which the
  // bytes of UTF-8 text can be where char is signed.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// The bridge lives in a script world of its own, which page scripts cannot reach, and only in
// the top frame: a frame inside the page (an advertisement, another site) has neither the
// bridge nor a way to post through it. The page's own script sees the same call as ever,
// window.webkit.messageHandlers.<bridge>.postMessage(text): a shim in the top frame's page
// world posts the text to its own window, where the bridge's world takes only messages whose
// source is that same top window, and hands them on with the document's origin.
constexpr const char* kBridgeWorld = "QelATBridgeWorld";

// Listens in the bridge's world for objects whose bridge and text fields match what PageWorldShim
// posts, so the two scripts must change together. The origin is read from location here and not
// from the posted object, so what the page puts in that object does not alter it. The signal
// handler in CreateWidget reads the fields origin and text by these names.
std::string BridgeWorldScript() {
  return std::string(R"JS((function () {
  'use strict';
  if (window !== window.top) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var bridge = handlers && handlers[")JS") +
         kWebBridgeName + R"JS("];
  if (!bridge) return;
  window.addEventListener('message', function (event) {
    var data = event.data;
    if (event.source !== window || !data || typeof data !== 'object') return;
    if (data.bridge !== ")JS" +
         kWebBridgeName + R"JS(" || typeof data.text !== 'string') return;
    bridge.postMessage({origin: String(location.origin), text: data.text});
  }, true);
})();)JS";
}

// Builds the page's side of the bridge. postMessage is bound at document start, so a page that
// later replaces window.postMessage does not disturb it, and anything but a string is dropped
// without an error. If window.webkit cannot be redefined, the exception is swallowed and the page
// keeps what it has.
std::string PageWorldShim() {
  return std::string(R"JS((function () {
  'use strict';
  if (window !== window.top) return;
  var post = window.postMessage.bind(window);
  var bridge = Object.freeze({postMessage: function (text) {
    if (typeof text === 'string') post({bridge: ")JS") +
         kWebBridgeName + R"JS(", text: text}, '*');
  }});
  var handlers = {};
  handlers[")JS" +
         kWebBridgeName + R"JS("] = bridge;
  try {
    Object.defineProperty(window, 'webkit', {
      value: Object.freeze({messageHandlers: Object.freeze(handlers)}),
      configurable: false, enumerable: false, writable: false});
  } catch (e) {}
})();)JS";
}

void InstallBridge(WebKitUserContentManager* manager) {
  // The world must be the one the first script runs in: in any other, messageHandlers has no such
  // entry and the script gives up at its start.
  webkit_user_content_manager_register_script_message_handler_in_world(manager, kWebBridgeName,
                                                                       kBridgeWorld);
  const std::string world = BridgeWorldScript();
  const std::string shim = PageWorldShim();
  // Both run at document start, before the page's own scripts, so a message posted by the very
  // first of those already finds the shim and the listener.
  WebKitUserScript* scripts[] = {
      webkit_user_script_new_for_world(world.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld,
                                       nullptr, nullptr),
      webkit_user_script_new(shim.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)};
  for (WebKitUserScript* script : scripts) {
    if (!script) continue;
    webkit_user_content_manager_add_script(manager, script);
    // The manager holds a reference of its own, so ours is given up.
    webkit_user_script_unref(script);
  }
}

// A string property of a message object, empty when it is missing or no string.
std::string StringProperty(JSCValue* object, const char* name) {
  // A missing property comes back as an undefined value and not as null, so it is the string test
  // that sorts it out.
  JSCValue* property = jsc_value_object_get_property(object, name);
  std::string result;
  if (property && jsc_value_is_string(property)) {
    char* text = jsc_value_to_string(property);
    if (text) result = text;
    g_free(text);
  }
  if (property) g_object_unref(property);
  return result;
}

}  // namespace

// Gives scheme, host and port in lower case, or an empty string for what is not http or https or
// has no plain host. Empty means "no origin", so two empty results must not be taken as a match.
std::string UrlOrigin(const std::string& url) {
  const size_t colon = url.find("://");
  if (colon == std::string::npos) return {};
  const std::string scheme = Lower(url.substr(0, colon));
  if (scheme != "http" && scheme != "https") return {};
  const size_t hostStart = colon + 3;
  const size_t hostEnd = url.find_first_of("/?#", hostStart);
  std::string authority = Lower(url.substr(
      hostStart, hostEnd == std::string::npos ? std::string::npos : hostEnd - hostStart));
  // An authority with a user name in front of the host gives no origin at all, so the part before
  // the @ cannot be mistaken for the host.
  if (authority.empty() || authority.find('@') != std::string::npos) return {};
  // The default port is the same origin as no port.
  const std::string defaultPort = scheme == "http" ? ":80" : ":443";
  // Only the scheme's own port is cut: under https, host:443 becomes host, while host:8443 stays,
  // as does host:443 under http. The size test keeps a bare ":443" from being cut to nothing.
  if (authority.size() > defaultPort.size() &&
      authority.compare(authority.size() - defaultPort.size(), defaultPort.size(), defaultPort) ==
          0 &&
      authority.back() != ']')
    authority.resize(authority.size() - defaultPort.size());
  return scheme + "://" + authority;
}

void SetWebExtraCaFile(const std::string& path) { g_extraCaFile = path; }

// Starts nothing; it only tells whether a view could be shown, which needs a default display.
// Whether WebKitGTK itself can be opened is asked in CreateWidget.
bool InitWebEngine() { return g_engineAvailable && gdk_display_get_default() != nullptr; }
void SetWebEngineAvailableForTesting(bool available) { g_engineAvailable = available; }
bool WebEngineHasCookieJar() { return true; }
bool WebEngineHasZoom() { return true; }

CWkeWebkitUI::CWkeWebkitUI() = default;

CWkeWebkitUI::~CWkeWebkitUI() {
  if (m_widget) {
    WebKitUserContentManager* manager =
        webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(m_widget));
    // Some handlers sit on the manager and others on the view, all with this as data, so both are
    // cleared in case the widget outlives the control. Those connected with null data do not use
    // the control and may stay.
    if (manager) g_signal_handlers_disconnect_by_data(manager, this);
    g_signal_handlers_disconnect_by_data(m_widget, this);
  }
}

void* CWkeWebkitUI::GetInterface(const CDuiString& name) {
  if (name == L"WkeWebkit") return this;
  return CControlUI::GetInterface(name);
}

void CWkeWebkitUI::Navigate(const std::wstring& url) {
  const std::string address = text::ToUtf8(url);
  // Follows the address asked for, not where the page goes later: once a page has moved to another
  // origin its messages are dropped until the next Navigate. An address that is not http or https
  // leaves this empty, and then no message is delivered.
  m_trustedOrigin = UrlOrigin(address);
  m_pendingUrl = url;
  m_hasPending = true;
  // Without a widget this does nothing yet, and the address waits for SyncWidget. Of two calls
  // made before then only the second is loaded.
  LoadPending();
}

void CWkeWebkitUI::LoadPending() {
  if (!m_widget || !m_hasPending) return;
  // Cleared before the load, so the later syncs of the layout do not load the page again.
  m_hasPending = false;
  m_failed = false;
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(m_widget), text::ToUtf8(m_pendingUrl).c_str());
}

void CWkeWebkitUI::Reload() {
  if (m_widget) webkit_web_view_reload(WEBKIT_WEB_VIEW(m_widget));
}

void CWkeWebkitUI::Back() {
  if (m_widget) webkit_web_view_go_back(WEBKIT_WEB_VIEW(m_widget));
}

void CWkeWebkitUI::Forward() {
  if (m_widget) webkit_web_view_go_forward(WEBKIT_WEB_VIEW(m_widget));
}

void CWkeWebkitUI::SetZoomFactor(float factor) {
  // Kept as well as applied, because CreateWidget gives it to a view made later.
  m_zoom = factor;
  if (m_widget) webkit_web_view_set_zoom_level(WEBKIT_WEB_VIEW(m_widget), factor);
}

void CWkeWebkitUI::SetCookieJarPath(const std::wstring& folder) {
  // One cookie store for the process: the first folder given wins.
  static bool set = false;
  // An empty folder is ignored without using up the one chance to set the store.
  if (set || folder.empty()) return;
  set = true;
  // The views are made without a context of their own and so use this default one, which is why
  // the store set here serves them.
  WebKitWebContext* context = webkit_web_context_get_default();
  WebKitCookieManager* cookies = webkit_web_context_get_cookie_manager(context);
  const std::string path = text::ToPathBytes(folder) + "/cookies.sqlite";
  webkit_cookie_manager_set_persistent_storage(cookies, path.c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
}

std::wstring CWkeWebkitUI::GetUrl() const {
  if (!m_widget) return m_pendingUrl;
  // This is the view's present address, which after a redirect or a followed link differs from the
  // one given to Navigate. It is null before the first load and then gives an empty string.
  const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(m_widget));
  return uri ? text::FromUtf8(uri) : L"";
}

void CWkeWebkitUI::DeliverPageMessage(const std::string& pageUrl, const std::string& textUtf8) {
  // The page must have the origin of the last Navigate. The test for an empty origin is needed by
  // itself, since a page address without an origin also gives an empty string and would otherwise
  // match.
  if (!m_callback || m_trustedOrigin.empty() || UrlOrigin(pageUrl) != m_trustedOrigin) return;
  m_callback->OnPageMessage(this, text::FromUtf8(textUtf8), 0, 0);
}

void CWkeWebkitUI::DeliverLoadFinished(const std::string& url, bool failed,
                                       const std::string& reason) {
  if (!m_callback) return;
  m_callback->OnPageLoaded(this, text::FromUtf8(url),
                           failed ? WKE_LOADING_FAILED : WKE_LOADING_SUCCEEDED,
                           text::FromUtf8(reason));
}

GtkWidget* CWkeWebkitUI::CreateWidget() {
  // Without WebKitGTK (it is opened with the first web view) the control stays an empty area.
  if (!WebKitAvailable()) return CControlUI::CreateWidget();
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  // Done before the view exists, so the scripts are in place for its first page.
  InstallBridge(manager);
  const std::string signal = std::string("script-message-received::") + kWebBridgeName;
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(manager);
  g_object_unref(manager);  // the view holds it
  g_signal_connect(
      manager, signal.c_str(),
      G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        auto* self = static_cast<CWkeWebkitUI*>(data);
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        // The bridge's script posts an object, so any other kind of value is dropped.
        if (!self->m_widget || !value || !jsc_value_is_object(value)) return;
        const std::string origin = StringProperty(value, "origin");
        const std::string text = StringProperty(value, "text");
        // The sending document's origin, and the view's page too (they differ only while the
        // view moves to another page).
        const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(self->m_widget));
        // If neither has an origin the two empty strings are equal and pass here;
        // DeliverPageMessage then turns the message away.
        if (UrlOrigin(uri ? uri : "") != UrlOrigin(origin)) return;
        // An origin put through UrlOrigin again comes out the same, so it can stand where a page
        // address is expected.
        self->DeliverPageMessage(origin, text);
      }),
      this);
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer data) {
                     auto* self = static_cast<CWkeWebkitUI*>(data);
                     if (event == WEBKIT_LOAD_STARTED) self->m_failed = false;
                     // WebKit reports a load as finished after a failure too; the flag keeps that
                     // from reaching the callback as a second, successful result.
                     if (event != WEBKIT_LOAD_FINISHED || self->m_failed) return;
                     const char* uri = webkit_web_view_get_uri(v);
                     self->DeliverLoadFinished(uri ? uri : "", false, "");
                   }),
                   this);
  g_signal_connect(
      view, "load-failed",
      G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
        auto* self = static_cast<CWkeWebkitUI*>(data);
        // Set for a cancelled load as well, before the return below, so the finish that follows it
        // is not taken for a success.
        self->m_failed = true;
        // A load replaced by another one is no failure of the page.
        if (error && g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
          return FALSE;
        self->DeliverLoadFinished(uri ? uri : "", true, error ? error->message : "");
        return FALSE;
      }),
      this);
  g_signal_connect(view, "load-failed-with-tls-errors",
                   G_CALLBACK(+[](WebKitWebView* v, gchar* uri, GTlsCertificate* certificate,
                                  GTlsCertificateFlags, gpointer) -> gboolean {
                     if (!TrustedByExtraCa(certificate, uri))
                       return FALSE;  // the load fails as usual
                     GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
                     if (!parsed) return FALSE;
                     // The exception holds for this one certificate on this one host. It is kept
                     // by the context, so it covers the other views that share the context too.
                     webkit_web_context_allow_tls_certificate_for_host(
                         webkit_web_view_get_context(v), certificate, g_uri_get_host(parsed));
                     g_uri_unref(parsed);
                     // Allowing the certificate does not resume the failed load, so the address is
                     // loaded again; TRUE then marks the error as dealt with.
                     webkit_web_view_load_uri(v, uri);
                     return TRUE;
                   }),
                   nullptr);
  // Pages may not open windows of their own.
  g_signal_connect(view, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     return nullptr;
                   }),
                   nullptr);
  if (m_zoom != 1.0f) webkit_web_view_set_zoom_level(WEBKIT_WEB_VIEW(view), m_zoom);
  return view;
}

void CWkeWebkitUI::SyncWidget() {
  if (WidgetOffUiThread()) return;
  CControlUI::SyncWidget();
  // Comes after the base's own sync, so an address given before the view existed is loaded as soon
  // as m_widget is set.
  LoadPending();
}
