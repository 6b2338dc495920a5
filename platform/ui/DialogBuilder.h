#pragma once
// Builds control trees from XML layouts. A layout is <Window attributes> with <Font>,
// <Default> and <Include source="other.xml"/> elements and one root control, or a bare
// control element (rows, pages). Element names are control kinds without "UI"
// (VerticalLayout, Button, ListContainerElement, ...).
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/Control.h"

class CPaintManagerUI;

struct MarkupNode {
  std::wstring name;
  std::vector<std::pair<std::wstring, std::wstring>> attributes;
  std::vector<MarkupNode> children;
  const std::wstring* Attribute(const std::wstring& key) const;
};

// Parses XML text; false with an error text when it is not well-formed.
bool ParseMarkup(const std::string& xml, MarkupNode& root, std::wstring* error = nullptr);

class IDialogBuilderCallback {
 public:
  virtual ~IDialogBuilderCallback() = default;
  // A control for an element name the layer does not know, or null.
  virtual CControlUI* CreateControl(LPCTSTR className) = 0;
};

// A new control of a kind ("Button", "ListContainerElement", ...), or null.
CControlUI* CreateControlOfKind(const std::wstring& kind);

class CDialogBuilder {
 public:
  // Parses the layout (a skin name) on first use and reuses the parsed markup later.
  // Builds into manager (window attributes, fonts) and returns the root control, or null.
  CControlUI* Create(const std::wstring& xml, LPCTSTR type = nullptr,
                     IDialogBuilderCallback* callback = nullptr, CPaintManagerUI* manager = nullptr,
                     CControlUI* parent = nullptr);
  // Builds again from the markup parsed before (null when nothing was parsed).
  CControlUI* Create(IDialogBuilderCallback* callback = nullptr, CPaintManagerUI* manager = nullptr,
                     CControlUI* parent = nullptr);
  // Parses layout text directly (layouts made at run time, tests).
  bool LoadText(const std::string& xml);
  const MarkupNode* GetMarkup() const { return m_parsed ? &m_root : nullptr; }
  const std::wstring& GetLastError() const { return m_error; }

 private:
  CControlUI* Build(const MarkupNode& node, CControlUI* parent, IDialogBuilderCallback* callback,
                    CPaintManagerUI* manager, int depth);
  MarkupNode m_root;
  bool m_parsed = false;
  std::wstring m_error;
};
