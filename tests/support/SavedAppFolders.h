#pragma once
// The program's folder globals (program, data, work and desktop folders) as they were when this
// was made, put back when it goes: a fixture holds one and points them at folders of its own.
#include <string>

namespace testsupport {

class SavedAppFolders {
 public:
  SavedAppFolders();
  ~SavedAppFolders();

 private:
  std::wstring program_, data_, temp_, desktop_;
};

}  // namespace testsupport
