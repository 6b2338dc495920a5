/*
 * Builds control trees from skin XML and checks where the layout puts controls, which
 * notifications reach a listener, and how skin files are found in folders and archives. The usual
 * path is to parse, create, attach to a paint manager, update the layout, then look controls up by
 * name. DPI and the resource archive are set through static calls and so outlive a test: the test
 * that changes the DPI puts 96 back, and those needing the packed skin select it first.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/ui/UIlib.h"
#include "tests/platform_ui/support/SkinFixture.h"

namespace {

// Collects notifications in arrival order. Both lists grow together, so one index gives an event's
// type, sender and wParam. A message without a sender is stored with an empty name.
struct Recorder : INotifyUI {
  std::vector<std::pair<std::wstring, std::wstring>> seen;  // (type, sender name)
  std::vector<WPARAM> wparams;
  void Notify(TNotifyUI& msg) override {
    seen.emplace_back(msg.sType, msg.pSender ? msg.pSender->GetName() : L"");
    wparams.push_back(msg.wParam);
  }
};

// Parses the XML, attaches the tree and lays it out once, so positions can be read as soon as it
// returns. A parse error is reported with the builder's message.
CControlUI* Build(CPaintManagerUI& pm, const std::string& xml) {
  CDialogBuilder builder;
  EXPECT_TRUE(builder.LoadText(xml))
      << std::string(builder.GetLastError().begin(), builder.GetLastError().end());
  CControlUI* root = builder.Create(nullptr, &pm);
  pm.AttachDialog(root);
  pm.UpdateLayout();
  return root;
}

}  // namespace

TEST(Layout, FixedAutoPaddingAndFloatPlacement) {
  CPaintManagerUI pm;
  Build(pm, R"(<Window size="300,200">
    <VerticalLayout inset="10,10,10,10" childpadding="5">
      <Control name="top" height="40" padding="0,0,0,5"/>
      <HorizontalLayout name="row">
        <Button name="a" width="50"/>
        <Label name="b"/>
        <Control name="c" width="30" padding="4,0,6,0"/>
      </HorizontalLayout>
      <Control name="hidden" height="60" visible="false"/>
      <Control name="bottom" height="20"/>
      <Control name="badge" float="true" pos="250,5,270,25"/>
    </VerticalLayout></Window>)");
  EXPECT_EQ(pm.GetInitSize().cx, 300);
  EXPECT_EQ(pm.FindControl(L"top")->GetPos(), (RECT{10, 10, 290, 50}));
  // 180 high inside; fixed 40 + 20, paddings 5, two gaps of 5 (the hidden one takes none): row gets
  // 105.
  EXPECT_EQ(pm.FindControl(L"row")->GetPos(), (RECT{10, 60, 290, 165}));
  // The row is 280 wide. a takes 50 and c takes 30 plus paddings of 4 and 6, so b, having no
  // width, gets the remaining 190 and ends at 250; c then starts at 254.
  EXPECT_EQ(pm.FindControl(L"a")->GetPos(), (RECT{10, 60, 60, 165}));
  EXPECT_EQ(pm.FindControl(L"b")->GetPos(), (RECT{60, 60, 250, 165}));
  EXPECT_EQ(pm.FindControl(L"c")->GetPos(), (RECT{254, 60, 284, 165}));
  EXPECT_EQ(pm.FindControl(L"bottom")->GetPos(), (RECT{10, 170, 290, 190}));
  // A floating control takes its pos as given, outside the inset and the stacking.
  EXPECT_EQ(pm.FindControl(L"badge")->GetPos(), (RECT{250, 5, 270, 25}));
  // The point also lies in the row and the outer layout; the innermost control is the one found.
  EXPECT_EQ(pm.FindControl(POINT{30, 100}), pm.FindControl(L"a"));
  EXPECT_EQ(pm.FindControl(L"nothing"), nullptr);

  CPaintManagerUI::SetAllDPI(144);  // 150 %: sizes scale, the window too
  pm.UpdateLayout();
  EXPECT_EQ(pm.GetClientSize().cx, 450);
  // At 1.5 times, the inset 10 becomes 15 and the height 40 becomes 60, so top runs from 15 to 75
  // and ends 15 short of 450.
  EXPECT_EQ(pm.FindControl(L"top")->GetPos(), (RECT{15, 15, 435, 75}));
  CPaintManagerUI::SetAllDPI(96);
}

TEST(Layout, TabSelectionShowsOnePageAndNotifies) {
  CPaintManagerUI pm;
  Recorder rec;
  // The listener is added before the tree is built, so the single event counted below also shows
  // that selecting page 1 from the XML sends none.
  pm.AddNotifier(&rec);
  Build(pm, R"(<TabLayout name="tabs" selectedid="1">
      <Label name="p0"/><VerticalLayout name="p1"><Button name="inner"/></VerticalLayout><Label name="p2"/>
    </TabLayout>)");
  auto* tabs = dynamic_cast<CTabLayoutUI*>(pm.FindControl(L"tabs"));
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->GetCurSel(), 1);
  EXPECT_TRUE(pm.FindControl(L"inner")->IsVisible());
  EXPECT_FALSE(pm.FindControl(L"p0")->IsVisible());
  EXPECT_TRUE(tabs->SelectItem(2));
  EXPECT_FALSE(pm.FindControl(L"inner")->IsVisible());  // a hidden page hides its children
  EXPECT_TRUE(pm.FindControl(L"p2")->IsVisible());
  // The pages are 0 to 2; a refused index sends no event.
  EXPECT_FALSE(tabs->SelectItem(3));
  ASSERT_EQ(rec.seen.size(), 1u);
  EXPECT_EQ(rec.seen[0], std::make_pair(std::wstring(L"tabselect"), std::wstring(L"tabs")));
  EXPECT_EQ(rec.wparams[0], 2u);
  // Clicks on hidden or disabled controls are not delivered.
  EXPECT_FALSE(dynamic_cast<CButtonUI*>(pm.FindControl(L"inner"))->Activate());
  EXPECT_EQ(rec.seen.size(), 1u);
}

TEST(Layout, ControlsNotifyAndKeepTheirState) {
  CPaintManagerUI pm;
  Recorder rec;
  pm.AddNotifier(&rec);
  Build(pm, R"(<VerticalLayout>
      <Combo name="lang"><ListLabelElement text="A"/><ListLabelElement text="B"/></Combo>
      <RichEdit name="text"/>
      <Option name="o1" group="g" selected="true"/><Option name="o2" group="g"/>
      <Option name="tick"/>
      <Button name="btn" enabled="false"/>
    </VerticalLayout>)");
  auto* combo = dynamic_cast<CComboUI*>(pm.FindControl(L"lang"));
  EXPECT_TRUE(combo->SelectItem(1));
  EXPECT_EQ(combo->GetText(), L"B");
  EXPECT_FALSE(combo->SelectItem(5));

  auto* edit = dynamic_cast<CRichEditUI*>(pm.FindControl(L"text"));
  // CRLF and a lone LF each count as one line break, giving three lines.
  edit->SetText(L"one\r\ntwo\nthree");
  EXPECT_EQ(edit->GetLineCount(), 3);
  EXPECT_EQ(edit->GetLine(1, 81920), L"two");
  // The second argument caps the characters returned, so "three" comes back as "thr".
  EXPECT_EQ(edit->GetLine(2, 3), L"thr");
  edit->SetText(L"one\r\ntwo\nthree");  // unchanged: no second notification

  auto* o2 = dynamic_cast<COptionUI*>(pm.FindControl(L"o2"));
  o2->Activate();
  EXPECT_TRUE(o2->IsSelected());
  EXPECT_FALSE(dynamic_cast<COptionUI*>(pm.FindControl(L"o1"))->IsSelected());
  // tick belongs to no group, so a second click clears it again.
  auto* tick = dynamic_cast<COptionUI*>(pm.FindControl(L"tick"));
  tick->Activate();
  tick->Activate();
  EXPECT_FALSE(tick->IsSelected());
  EXPECT_FALSE(pm.FindControl(L"btn")->Activate());

  // Order matters: the click comes first, then o1 losing its selection, then o2 gaining it. The
  // refused combo index, the unchanged text and the disabled button add nothing.
  std::vector<std::pair<std::wstring, std::wstring>> want = {
      {L"itemselect", L"lang"},    {L"textchanged", L"text"}, {L"click", L"o2"},
      {L"selectchanged", L"o1"},   {L"selectchanged", L"o2"}, {L"click", L"tick"},
      {L"selectchanged", L"tick"}, {L"click", L"tick"},       {L"selectchanged", L"tick"}};
  EXPECT_EQ(rec.seen, want);
}

TEST(Layout, ListRowsFromABuilderTakeTheHeaderWidths) {
  ASSERT_TRUE(UsePackedSkin());
  CPaintManagerUI pm;
  Build(pm, R"(<Window size="720,400"><List name="listFiles" itemheight="34">
      <ListHeader height="30"><ListHeaderItem width="300"/><ListHeaderItem width="90"/>
      <ListHeaderItem width="80"/><ListHeaderItem width="80"/><ListHeaderItem width="120"/></ListHeader>
    </List></Window>)");
  auto* list = dynamic_cast<CListUI*>(pm.FindControl(L"listFiles"));
  CDialogBuilder rowBuilder;
  for (int i = 0; i < 3; ++i) {
    CControlUI* row = i == 0 ? rowBuilder.Create(L"file_list_item.xml", nullptr, nullptr, &pm)
                             : rowBuilder.Create(nullptr, &pm);  // parsed once, built again
    ASSERT_NE(row, nullptr);
    list->Add(row);
    // The same control names recur in each row, so the search starts from the row.
    pm.FindSubControlByName(row, L"btnPlayItem")
        ->SetUserData(L"/media/" + std::to_wstring(i) + L".mp3");
  }
  pm.UpdateLayout();
  EXPECT_EQ(list->GetCount(), 3);
  CControlUI* row1 = list->GetItemAt(1);
  EXPECT_STREQ(row1->GetClass(), L"ListContainerElementUI");
  // The header takes 30 and each row 34, so row 1 starts at 30 + 34 = 64 and ends at 98.
  EXPECT_EQ(row1->GetPos(), (RECT{0, 64, 720, 98}));
  // fileSize sits in the second column: it begins where the first, 300 wide, ends.
  EXPECT_EQ(pm.FindSubControlByName(row1, L"fileSize")->GetPos().left, 300);
  EXPECT_EQ(pm.FindSubControlByName(row1, L"fileSize")->GetPos().Width(), 90);

  // From a clicked control up to its row, as the result list does.
  CControlUI* sender = pm.FindSubControlByName(row1, L"btnSRTItem");
  CControlUI* up = sender;
  while (up && std::wstring(up->GetClass()) != L"ListContainerElementUI") up = up->GetParent();
  ASSERT_EQ(up, row1);
  EXPECT_EQ(pm.FindSubControlByName(up, L"btnPlayItem")->GetUserData(), L"/media/1.mp3");
  // Clearing removes the rows and keeps the header, which GetCount does not include.
  list->RemoveAll();
  EXPECT_EQ(list->GetCount(), 0);
  EXPECT_NE(list->GetHeader(), nullptr);
}

TEST(Layout, PackedSkinBuildsTheFrameAndTheMessageBox) {
  ASSERT_TRUE(UsePackedSkin());
  CPaintManagerUI pm;
  CDialogBuilder builder;
  CControlUI* root = builder.Create(L"skin.xml", nullptr, nullptr, &pm);
  ASSERT_NE(root, nullptr) << std::string(builder.GetLastError().begin(),
                                          builder.GetLastError().end());
  pm.AttachDialog(root);
  pm.UpdateLayout();
  EXPECT_EQ(pm.GetInitSize().cx, 720);
  EXPECT_EQ(pm.GetInitSize().cy, 620);
  EXPECT_EQ(pm.GetCaptionRect().bottom, 74);
  for (const wchar_t* name :
       {L"tabMain", L"btnClose", L"btnMin", L"btnMenu", L"tabUser", L"btnLogin", L"userNickname",
        L"LayoutNickname", L"LayoutToolbox", L"btnToolbox", L"btnKefu", L"webSite", L"Zorad2Avu",
        L"comboLangAudio", L"scanVideo", L"recordText", L"converText", L"listFiles",
        L"openResultFolder"})
    EXPECT_NE(pm.FindControl(name), nullptr) << std::wstring(name).size();
  auto* tab = dynamic_cast<CAnimationTabLayoutUI*>(pm.FindControl(L"tabMain"));
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(tab->GetCount(), 6);
  EXPECT_EQ(tab->GetCurSel(), 0);
  EXPECT_EQ(dynamic_cast<CComboUI*>(pm.FindControl(L"comboLangVideo"))->GetCount(), 11);
  RECT close = pm.FindControl(L"btnClose")->GetPos();
  EXPECT_EQ(close.right, 720 - 10);
  EXPECT_EQ(close.Height(), 30);

  // A second manager holds the message box's controls, so their names are looked up apart from the
  // main window's.
  CPaintManagerUI box;
  CDialogBuilder boxBuilder;
  ASSERT_NE(box.AttachDialog(boxBuilder.Create(L"dlg_message.xml", nullptr, nullptr, &box)), false);
  box.UpdateLayout();
  EXPECT_EQ(box.GetInitSize().cx, 380);
  EXPECT_EQ(box.FindControl(L"context")->GetPos(),
            (RECT{80, 42, 360, 128}));  // below the 30-pixel caption, above the buttons
  for (const wchar_t* name :
       {L"caption", L"infoLogo", L"errorLogo", L"warnLogo", L"btnLeft", L"btnYes"})
    EXPECT_NE(box.FindControl(name), nullptr);
}

TEST(Layout, ArchiveNamesAndPlainFiles) {
  ASSERT_TRUE(UsePackedSkin());
  EXPECT_TRUE(
      CPaintManagerUI::LoadResource(L"images\\MsgBoxIcon.png"));  // '\\' and case as written
  EXPECT_TRUE(CPaintManagerUI::LoadResource(L"IMAGES/msgboxicon.png"));
  EXPECT_FALSE(CPaintManagerUI::LoadResource(L"images/none.png"));
  EXPECT_TRUE(
      CPaintManagerUI::LoadResource(L"../default/button/scroll.png"));  // beside the program
  CPaintManagerUI pm;
  EXPECT_NE(pm.GetImage(L"button/btn_close.png"), nullptr);
  EXPECT_EQ(pm.GetImage(L"skin.xml"), nullptr);  // not an image
  CDialogBuilder missing;
  EXPECT_EQ(missing.Create(L"nope.xml", nullptr, nullptr, &pm), nullptr);
  CDialogBuilder broken;
  EXPECT_FALSE(broken.LoadText("<Window><VerticalLayout></Window>"));
}

TEST(Layout, EncryptedArchiveOpensWithItsPassword) {
  // An archive made with the zip tool's classic encryption, as an edition could ship it.
  char folder[] = "/tmp/uiarchiveXXXXXX";
  // mkdtemp writes the final name over the X's, so folder must be a writable array.
  ASSERT_NE(mkdtemp(folder), nullptr);
  std::string dir = folder;
  { std::ofstream(dir + "/page.xml") << "<Label name=\"secret\" text=\"ok\"/>"; }
  // Changing into the folder first stores the entry as plain page.xml, the name loaded below.
  std::string command = "cd " + dir + " && zip -q -P s3cret pack.zip page.xml";
  ASSERT_EQ(system(command.c_str()), 0);
  std::ifstream in(dir + "/pack.zip", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::filesystem::remove_all(dir);

  // Many wrong passwords, so some pass the encryption's one-byte header check.
  for (int i = 0; i < 600; ++i) {
    // The check byte matches by chance about once in 256, so roughly two of the 600 passwords get
    // past it and must be caught by a later check.
    const std::wstring wrong = L"wrong" + std::to_wstring(i);
    // Setting the archive succeeds even with a wrong password; it is loading an entry that fails.
    ASSERT_TRUE(CPaintManagerUI::SetResourceZip(bytes.data(), bytes.size(), wrong.c_str()));
    EXPECT_FALSE(CPaintManagerUI::LoadResource(L"page.xml")) << "accepted " << i;
  }
  ASSERT_TRUE(CPaintManagerUI::SetResourceZip(bytes.data(), bytes.size(), L"s3cret"));
  CPaintManagerUI pm;
  CDialogBuilder builder;
  CControlUI* root = builder.Create(L"page.xml", nullptr, nullptr, &pm);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetText(), L"ok");
  // The tree was never attached to a manager, so the test has to free it.
  delete root;
}
