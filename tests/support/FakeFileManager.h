#pragma once
// A stand-in desktop file manager on the test's session bus: owns
// org.freedesktop.FileManager1 and records the ShowItems / ShowFolders calls it gets.
#include <string>
#include <vector>

namespace testsupport {

class FakeFileManager {
 public:
  FakeFileManager();
  ~FakeFileManager();
  FakeFileManager(const FakeFileManager&) = delete;
  FakeFileManager& operator=(const FakeFileManager&) = delete;

  // False when there is no session bus or another file manager holds the name.
  bool serving() const { return id_ != 0; }
  // Runs the default main context until a call arrived (up to half a minute).
  bool AwaitCall();
  void Clear();

  std::string method;
  std::vector<std::string> uris;

 private:
  void* bus_ = nullptr;
  void* info_ = nullptr;
  unsigned id_ = 0;
};

}  // namespace testsupport
