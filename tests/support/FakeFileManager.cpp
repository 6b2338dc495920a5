/*
 * Claims the file manager's well-known name on the session bus and exports an object that records
 * the calls it gets. The constructor gives up at the first step that fails, leaving id_ at 0.
 * Calls are delivered through the GLib main context, so they reach OnCall only while that loop
 * runs, as in AwaitCall.
 */
#include "support/FakeFileManager.h"

#include <gio/gio.h>

namespace testsupport {

namespace {

const char kIntrospection[] =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' "
    "direction='in'/></method>"
    "<method name='ShowFolders'><arg type='as' direction='in'/><arg type='s' "
    "direction='in'/></method>"
    "</interface></node>";

constexpr const char* kName = "org.freedesktop.FileManager1";

void OnCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
            GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* fake = static_cast<FakeFileManager*>(data);
  fake->method = method;
  GVariantIter* iter = nullptr;
  const gchar* startup = nullptr;
  // The iterator is allocated here and freed below, while the "&s" strings are borrowed from
  // parameters; uris keeps copies.
  g_variant_get(parameters, "(as&s)", &iter, &startup);
  const gchar* uri = nullptr;
  while (g_variant_iter_next(iter, "&s", &uri)) fake->uris.push_back(uri);
  g_variant_iter_free(iter);
  // Both methods have no result, but the caller still waits for this empty reply.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

}  // namespace

FakeFileManager::FakeFileManager() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return;
  bus_ = bus;
  GVariant* owned = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", kName, 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (!owned) return;
  guint32 reply = 0;
  g_variant_get(owned, "(u)", &reply);
  g_variant_unref(owned);
  // 1 is the D-Bus reply for having become the primary owner.
  if (reply != 1) return;  // someone else serves the name
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  info_ = info;
  static const GDBusInterfaceVTable vtable{OnCall, nullptr, nullptr, {}};
  id_ = g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", info->interfaces[0],
                                          &vtable, this, nullptr, nullptr);
}

FakeFileManager::~FakeFileManager() {
  auto* bus = static_cast<GDBusConnection*>(bus_);
  // Unregistering comes first, as the registration holds a pointer to this object. The bus
  // connection is shared within the process, so dropping a reference need not free the name; it is
  // released explicitly.
  if (id_) {
    g_dbus_connection_unregister_object(bus, id_);
    GVariant* r = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", kName), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (r) g_variant_unref(r);
  }
  if (info_) g_dbus_node_info_unref(static_cast<GDBusNodeInfo*>(info_));
  if (bus) g_object_unref(bus);
}

bool FakeFileManager::AwaitCall() {
  const gint64 end = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
  // Addresses left from an earlier call end the wait at once, so use Clear between calls.
  while (uris.empty() && g_get_monotonic_time() < end) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (uris.empty()) g_usleep(2000);
  }
  return !uris.empty();
}

void FakeFileManager::Clear() {
  method.clear();
  uris.clear();
}

}  // namespace testsupport
