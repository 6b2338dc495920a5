/*
 * Turns XML text into a MarkupNode tree with GLib's parser, then walks the tree to create
 * controls, set their attributes and nest them. The tree stays in m_root after the first
 * successful parse, so later Create calls build again from it, whatever layout name they pass.
 * Under a Window root the fonts and defaults reach the manager before any control is built,
 * because Build looks the defaults up by element name. Failures leave a text in m_error.
 */
#include "platform/ui/DialogBuilder.h"

#include <glib.h>

#include <algorithm>

#include "platform/text.h"
#include "platform/ui/Containers.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ListControls.h"
#include "platform/ui/PaintManager.h"
#include "platform/ui/WkeWebkit.h"

const std::wstring* MarkupNode::Attribute(const std::wstring& key) const {
  for (auto& [k, v] : attributes)
    if (k == key) return &v;
  return nullptr;
}

namespace {

// The path of open elements, outermost first. The bottom entry is a nameless document node, so
// back() is valid for the root element too.
struct ParseState {
  std::vector<MarkupNode*> stack;
};

void OnStart(GMarkupParseContext*, const gchar* element, const gchar** names, const gchar** values,
             gpointer data, GError**) {
  auto* state = static_cast<ParseState*>(data);
  MarkupNode node;
  node.name = text::FromUtf8(element);
  for (int i = 0; names[i]; ++i)
    node.attributes.emplace_back(text::FromUtf8(names[i]), text::FromUtf8(values[i]));
  MarkupNode* parent = state->stack.back();
  parent->children.push_back(std::move(node));
  // This pointer into the vector stays valid while it is on the stack: a node's children grow only
  // when that node is on top, and then none of its children is open.
  state->stack.push_back(&parent->children.back());
}

void OnEnd(GMarkupParseContext*, const gchar*, gpointer data, GError**) {
  static_cast<ParseState*>(data)->stack.pop_back();
}

constexpr int kMaxDepth = 64;

}  // namespace

bool ParseMarkup(const std::string& xml, MarkupNode& root, std::wstring* error) {
  MarkupNode document;
  ParseState state;
  state.stack.push_back(&document);
  GMarkupParser parser{OnStart, OnEnd, nullptr, nullptr, nullptr};
  GMarkupParseContext* context =
      g_markup_parse_context_new(&parser, G_MARKUP_PREFIX_ERROR_POSITION, &state, nullptr);
  GError* err = nullptr;
  std::string body = xml;
  // A UTF-8 byte order mark is dropped first, as the parser wants the text to begin with markup.
  if (body.rfind("\xEF\xBB\xBF", 0) == 0) body.erase(0, 3);
  bool ok = g_markup_parse_context_parse(context, body.data(), gssize(body.size()), &err) &&
            g_markup_parse_context_end_parse(context, &err);
  g_markup_parse_context_free(context);
  // If the parser raised no error, the number of top-level elements was wrong and the fixed
  // message is used. root is left untouched on failure.
  if (!ok || document.children.size() != 1) {
    if (error) *error = err ? text::FromUtf8(err->message) : L"no single root element";
    if (err) g_error_free(err);
    return false;
  }
  root = std::move(document.children.front());
  return true;
}

// Names match exactly, including case. Null for an unknown name is what lets Build turn to the
// callback.
CControlUI* CreateControlOfKind(const std::wstring& kind) {
  if (kind == L"Control") return new CControlUI;
  if (kind == L"Container") return new CContainerUI;
  if (kind == L"VerticalLayout") return new CVerticalLayoutUI;
  if (kind == L"HorizontalLayout") return new CHorizontalLayoutUI;
  if (kind == L"TabLayout") return new CTabLayoutUI;
  if (kind == L"AnimationTabLayout") return new CAnimationTabLayoutUI;
  if (kind == L"Label") return new CLabelUI;
  if (kind == L"Text") return new CTextUI;
  if (kind == L"Button") return new CButtonUI;
  if (kind == L"Option" || kind == L"CheckBox") return new COptionUI;
  if (kind == L"Progress") return new CProgressUI;
  if (kind == L"ScrollBar") return new CScrollBarUI;
  if (kind == L"Edit") return new CEditUI;
  if (kind == L"WkeWebkit") return new CWkeWebkitUI;
  if (kind == L"RichEdit") return new CRichEditUI;
  if (kind == L"Combo") return new CComboUI;
  if (kind == L"ListLabelElement") return new CListLabelElementUI;
  if (kind == L"List") return new CListUI;
  if (kind == L"ListHeader") return new CListHeaderUI;
  if (kind == L"ListHeaderItem") return new CListHeaderItemUI;
  if (kind == L"ListContainerElement") return new CListContainerElementUI;
  return nullptr;
}

// A failed parse also clears m_parsed, so a layout loaded earlier can no longer be built or read
// through GetMarkup.
bool CDialogBuilder::LoadText(const std::string& xml) {
  m_parsed = ParseMarkup(xml, m_root, &m_error);
  return m_parsed;
}

CControlUI* CDialogBuilder::Create(const std::wstring& xml, LPCTSTR,
                                   IDialogBuilderCallback* callback, CPaintManagerUI* manager,
                                   CControlUI* parent) {
  if (!m_parsed) {
    auto bytes = CPaintManagerUI::LoadResource(xml);
    if (!bytes) {
      m_error = L"layout not found: " + xml;
      return nullptr;
    }
    if (!LoadText(*bytes)) return nullptr;
  }
  return Create(callback, manager, parent);
}

CControlUI* CDialogBuilder::Create(IDialogBuilderCallback* callback, CPaintManagerUI* manager,
                                   CControlUI* parent) {
  if (!m_parsed) return nullptr;
  // A bare control element has no window settings to apply and is itself the root to build.
  if (m_root.name != L"Window") return Build(m_root, parent, callback, manager, 0);
  if (manager) {
    // An included layout brings its fonts and defaults, never the window's size.
    if (!parent)
      for (auto& [k, v] : m_root.attributes) manager->SetWindowAttribute(k, v);
    for (auto& node : m_root.children) {
      if (node.name == L"Font") {
        TFontInfo font;
        // A Font element without an id keeps -1 and is not added, since only ids from 0 up reach
        // the manager.
        int id = -1;
        bool isDefault = false;
        for (auto& [k, v] : node.attributes) {
          if (k == L"id")
            id = ParseInt(v, -1);
          else if (k == L"name")
            font.family = v;
          else if (k == L"size")
            font.size = ParseInt(v, 12);
          else if (k == L"bold")
            font.bold = ParseBool(v);
          else if (k == L"italic")
            font.italic = ParseBool(v);
          else if (k == L"underline")
            font.underline = ParseBool(v);
          else if (k == L"default")
            isDefault = ParseBool(v);
        }
        if (id >= 0) manager->AddFont(id, font, isDefault);
      } else if (node.name == L"Default") {
        const std::wstring* name = node.Attribute(L"name");
        const std::wstring* value = node.Attribute(L"value");
        if (name && value) manager->AddDefaultAttributeList(*name, *value);
      }
    }
  }
  // The first child that yields a control is the result, and siblings after it are not built. An
  // Include counts here like any control element.
  for (auto& node : m_root.children) {
    if (node.name == L"Font" || node.name == L"Default" || node.name == L"Image") continue;
    if (CControlUI* control = Build(node, parent, callback, manager, 0)) return control;
  }
  return nullptr;
}

CControlUI* CDialogBuilder::Build(const MarkupNode& node, CControlUI* parent,
                                  IDialogBuilderCallback* callback, CPaintManagerUI* manager,
                                  int depth) {
  // The root is depth 0, so elements at depth 64 are still built and one at 65 gives null.
  if (depth > kMaxDepth) {
    m_error = L"layout nested too deeply";
    return nullptr;
  }
  auto* container =
      parent ? static_cast<CContainerUI*>(parent->GetInterface(L"Container")) : nullptr;
  if (node.name == L"Include") {
    const std::wstring* source = node.Attribute(L"source");
    if (!source) return nullptr;
    // One builder serves all the rounds: the first loads and parses the source, the others build
    // new controls from the same markup. With a container as parent each copy adds itself to it,
    // and only the first is returned. The count is clamped, so "250" gives 100 copies and "0"
    // gives one.
    CDialogBuilder included;
    CControlUI* built = nullptr;
    int count = 1;
    if (const std::wstring* c = node.Attribute(L"count"))
      count = std::clamp(ParseInt(*c, 1), 1, 100);
    for (int i = 0; i < count; ++i) {
      CControlUI* one = i == 0 ? included.Create(*source, nullptr, callback, manager, parent)
                               : included.Create(callback, manager, parent);
      if (!built) built = one;
    }
    // An error already recorded by this builder is kept in preference to the included layout's.
    if (!built && m_error.empty()) m_error = included.GetLastError();
    return built;
  }
  CControlUI* control = CreateControlOfKind(node.name);
  // The built-in kinds come first, so a callback cannot replace one of them.
  if (!control && callback) control = callback->CreateControl(node.name.c_str());
  if (!control) {
    m_error = L"unknown control: " + node.name;
    return nullptr;
  }
  // Defaults are applied before the element's own attributes, so where both set the same one, the
  // element's value is set last.
  if (manager) {
    control->SetManager(manager, nullptr);
    std::wstring defaults = manager->GetDefaultAttributeList(node.name);
    if (!defaults.empty()) control->ApplyAttributeList(defaults);
  }
  for (auto& [k, v] : node.attributes) control->SetAttribute(k, v);
  // Children are built into the control before it joins its parent.
  if (control->GetInterface(L"Container")) {
    // An Include gets this control as its parent, because it may yield several controls that must
    // each join it; its returned pointer is therefore ignored. Other children are built with a
    // null parent and added here, which keeps them from being added twice. A child that fails is
    // left out and its siblings are still built.
    for (auto& child : node.children) {
      if (child.name == L"Include") {
        Build(child, control, callback, manager, depth + 1);
        continue;
      }
      if (CControlUI* c = Build(child, nullptr, callback, manager, depth + 1))
        static_cast<CContainerUI*>(control->GetInterface(L"Container"))->Add(c);
    }
  }
  // Without a parent container the control is returned unattached, and placing it is up to the
  // caller.
  if (container) container->Add(control);
  return control;
}
