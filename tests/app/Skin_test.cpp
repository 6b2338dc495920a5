// The packed skin and the plain images beside the program: every image a layout or the main
// window's code names exists, and has its twice-size drawing.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "platform/ui/DialogBuilder.h"
#include "platform/ui/ImageString.h"
#include "platform/ui/PaintManager.h"
#include "platform/ui/WidgetPaint.h"

namespace {

// Reads the whole archive into memory and gives it to the paint manager. A missing or empty
// skin.zip leaves data empty, so the result is false and SetResourceZip is not called; the folder
// for the plain images is set either way.
bool LoadBuiltSkin() {
  std::ifstream in(TEST_BINARY_DIR "/skin.zip", std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  std::string data = bytes.str();
  CPaintManagerUI::SetResourcePath(TEST_BINARY_DIR L"/app/skin/");
  return !data.empty() && CPaintManagerUI::SetResourceZip(data.data(), data.size(), L"");
}

// Walks the markup tree depth first and adds the file part of each listed image attribute. The set
// drops repeats, and a value that names no file can add an empty string, which the test removes.
void CollectImages(const MarkupNode& node, std::set<std::wstring>& images) {
  static const std::set<std::wstring> kImageAttributes = {
      L"bkimage",       L"normalimage",      L"hotimage",      L"pushedimage",
      L"disabledimage", L"focusedimage",     L"selectedimage", L"foreimage",
      L"icon",          L"thumbnormalimage", L"thumbhotimage", L"thumbpushedimage"};
  for (const auto& [key, value] : node.attributes)
    if (kImageAttributes.count(key)) images.insert(ParseImageString(value).file);
  for (const auto& child : node.children) CollectImages(child, images);
}

TEST(Skin, EveryNamedImageExistsAtBothScales) {
  ASSERT_TRUE(LoadBuiltSkin());
  std::set<std::wstring> images = {
      L"../default/button/scroll.png",    L"../default/gif/audio_scan.png",
      L"../default/gif/recording.png",    L"../default/icon/default_user.png",
      L"../default/icon/weixin_user.png", L"../default/images/success.png",
      L"../default/images/error.png",     L"logo/icon203.png"};
  for (int n = 0; n <= 4; ++n) {
    images.insert(L"../default/images/audiofileicon" + std::to_wstring(n) + L".png");
    images.insert(L"../default/images/videofileicon" + std::to_wstring(n) + L".png");
  }
  for (const wchar_t* layout :
       {L"skin.xml", L"homepage.xml", L"audiopage.xml", L"videopage.xml", L"recordpage.xml",
        L"resultpage.xml", L"resultlistpage.xml", L"file_list_item.xml", L"main_menu.xml"}) {
    auto text = CPaintManagerUI::LoadResource(layout);
    ASSERT_TRUE(text) << std::string(layout, layout + wcslen(layout));
    MarkupNode root;
    ASSERT_TRUE(ParseMarkup(*text, root));
    CollectImages(root, images);
  }
  images.erase(L"");
  // The code above names 18 images by hand (8 in the list and 2 for each n from 0 to 4), so
  // passing 30 takes at least 13 more from the layouts. This catches a walk that finds nothing.
  EXPECT_GT(images.size(), 30u);
  // EXPECT lets the loop go on, so one run reports every missing image.
  for (const auto& image : images) {
    std::string name(image.begin(), image.end());
    EXPECT_TRUE(CPaintManagerUI::LoadResource(image)) << name;
    EXPECT_TRUE(CPaintManagerUI::LoadResource(HiDpiImageName(image))) << name << " at 2x";
  }
}

}  // namespace
