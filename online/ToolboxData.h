#pragma once
// What the toolbox knows without a screen: the list items' user data ("key=value" pairs joined
// by ";"), the checks every value of the downloaded list passes before it is used, the caption
// of an item's button, the pop-up's place in the work area, and where its files live.
//
// The list comes from the toolbox host, so its values are outside input: a link must be an
// http(s) address, a program and an installer plain file names, the installer's parameters
// become separate arguments (never a shell's text), and a registry key a single plain name.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/UIDefs.h"

// The value of the first non-empty pair whose key matches (without case), or empty. Values may
// hold "=" but not ";".
std::wstring GetKeyValue(const std::wstring& data, const std::wstring& key);
// The tool's install folder: "Path" of the local machine's "Software\<regedit>", empty when
// the item names no valid key or the value is missing.
std::wstring GetToolInstallPath(const std::wstring& data);
// "ToolboxVersion" of the present "toolbox.dat", empty when missing.
std::wstring GetToolboxVersion();
// The largest toolbox list taken, downloaded or stored: its layout and pictures are a few
// kilobytes.
constexpr uint64_t kMaxToolboxListBytes = uint64_t{16} << 20;
// Whether a usable "toolbox.dat" is in the data folder: a regular file of at most
// kMaxToolboxListBytes (a larger one counts as missing, so a refresh replaces it, and is logged).
bool ToolboxDataExists();
// Reads a toolbox list file whole; false when it is missing, empty or larger than
// kMaxToolboxListBytes (then not read at all, and logged).
bool ReadToolboxList(const std::wstring& path, std::string& bytes);

// Checks of the list's values (see above).
bool IsToolLinkUrl(const std::wstring& url);
bool IsPlainFileName(const std::wstring& name);
bool IsPlainKeyName(const std::wstring& name);
// Splits an installer's parameters at blanks; double quotes group blanks into one argument.
// False for control characters or an unbalanced quote.
bool SplitSetupArguments(const std::wstring& text, std::vector<std::string>& arguments);

// Addresses on the toolbox host (the "ToolboxHost" setting): the list's version page and
// archive of an edition code, and an installer's download (empty for a refused name).
std::wstring ToolboxListUrl(const std::wstring& code, const std::wstring& file);
std::wstring ToolboxInstallerUrl(const std::wstring& installer);
// Where downloaded installers are kept: a folder of their own in the data folder, so a name
// from the list can never replace one of the program's own files.
std::wstring ToolboxInstallerFolder();

enum class ItemCaption { Learn, Open, Keep, Get };
// The button of an item: a link offers "learn", an installed tool "open", an item whose install
// runs keeps its caption, any other "get".
ItemCaption ChooseItemCaption(const std::wstring& data, bool installRunning);

// The pop-up's top-left corner: the requested one, moved up or left so the pop-up stays inside
// the work area when it would pass its bottom or right edge.
POINT FitPopupPosition(POINT requested, SIZE size, RECT workArea);
// An item's download progress in whole per cent, truncated (0 when the length is unknown).
int ItemProgressPercent(uint64_t done, uint64_t total);
