// Showing an item asks the session's file manager over D-Bus; a stand-in file manager on the
// test's session bus records what it was asked.
#include "platform/shell.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct FakeFileManager {
  std::string method;
  std::vector<std::string> uris;
};

const char kIntrospection[] =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
    "<method name='ShowFolders'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
    "</interface></node>";

void OnCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
            GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* fake = static_cast<FakeFileManager*>(data);
  fake->method = method;
  GVariantIter* iter = nullptr;
  const gchar* startup = nullptr;
  g_variant_get(parameters, "(as&s)", &iter, &startup);
  const gchar* uri = nullptr;
  while (g_variant_iter_next(iter, "&s", &uri)) fake->uris.push_back(uri);
  g_variant_iter_free(iter);
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

}  // namespace

TEST(ShellShowItem, AsksTheFileManagerToSelectTheFileOrOpenTheFolder) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) GTEST_SKIP() << "no session bus";
  GVariant* owned = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 4u /* no queue */),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  ASSERT_TRUE(owned);
  guint32 reply = 0;
  g_variant_get(owned, "(u)", &reply);
  g_variant_unref(owned);
  if (reply != 1) {
    g_object_unref(bus);
    GTEST_SKIP() << "a file manager already serves this session";
  }
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  GDBusInterfaceVTable vtable{OnCall, nullptr, nullptr, {}};
  FakeFileManager fake;
  guint id = g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1",
                                               info->interfaces[0], &vtable, &fake, nullptr,
                                               nullptr);
  ASSERT_NE(id, 0u);

  auto await = [&] {
    for (int i = 0; i < 500 && fake.uris.empty(); ++i) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      g_usleep(2000);
    }
  };
  ASSERT_TRUE(ShellShowItem("/tmp/out folder/talk.mp3.txt"));
  await();
  EXPECT_EQ(fake.method, "ShowItems");
  EXPECT_EQ(fake.uris, std::vector<std::string>{"file:///tmp/out%20folder/talk.mp3.txt"});

  fake = {};
  ASSERT_TRUE(ShellShowItem("/tmp/out folder/"));
  await();
  EXPECT_EQ(fake.method, "ShowFolders");
  EXPECT_EQ(fake.uris, std::vector<std::string>{"file:///tmp/out%20folder/"});

  EXPECT_FALSE(ShellShowItem("relative/file.txt"));
  EXPECT_FALSE(ShellShowItem(""));

  g_dbus_connection_unregister_object(bus, id);
  g_dbus_node_info_unref(info);
  g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus", "ReleaseName",
                              g_variant_new("(s)", "org.freedesktop.FileManager1"), nullptr,
                              G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  g_object_unref(bus);
}
