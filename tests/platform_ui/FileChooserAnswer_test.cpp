// What the open dialog does with an accepted answer, against real files of each kind: existing
// regular files go to the caller, a folder is entered, a path that names nothing leads into the
// folder it points into, and anything else keeps the dialog as it is.
#include "platform/ui/FileChooserAnswer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/text.h"
#include "support/ScratchFolder.h"

namespace {

using Kind = FileChooserAnswer::Kind;

// Turns the kind into text so that a failed check prints words, not a bare number.
const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::Take:
      return "take";
    case Kind::EnterFolder:
      return "enter folder";
    case Kind::KeepOpen:
      return "keep open";
  }
  return "?";
}

TEST(FileChooserAnswer, TakesExistingFilesOnlyAndEntersTheFolderAnAnswerPointsInto) {
  ScratchFolder root;
  const std::string dir = root.path();
  WriteFileBytes(root.file("alpha.wav"), "x");
  // alpha and apple share the prefix a, which itself names no file; the table uses it as the
  // completed prefix.
  WriteFileBytes(root.file("apple.wav"), "x");
  WriteFileBytes(root.file("\xff\xfe.wav"), "x");  // a name that is no UTF-8
  ASSERT_EQ(::mkdir(root.file("sub").c_str(), 0700), 0);
  // A pipe exists but is no regular file, so the table expects the dialog to stay open, unlike for
  // a missing name.
  ASSERT_EQ(::mkfifo(root.file("pipe.wav").c_str(), 0600), 0);
  ASSERT_EQ(::symlink(root.file("alpha.wav").c_str(), root.file("link.wav").c_str()), 0);
  // gone.wav is never created, so this link resolves to nothing and is judged like a missing name.
  ASSERT_EQ(::symlink(root.file("gone.wav").c_str(), root.file("dangling.wav").c_str()), 0);

  // Each row lists the answer's paths, whether folders may be taken, and the expected result. With
  // a single path, a missing name enters its parent if that exists; among several paths, one that
  // is no file keeps the dialog open and the good ones are not taken.
  const struct {
    const char* name;
    std::vector<std::string> paths;
    bool foldersAllowed;
    Kind kind;
    std::string folder;  // for EnterFolder
  } cases[] = {
      {"one file", {dir + "/alpha.wav"}, false, Kind::Take, ""},
      {"several files and a link to one",
       {dir + "/alpha.wav", dir + "/apple.wav", dir + "/link.wav"},
       false,
       Kind::Take,
       ""},
      {"a name that is no UTF-8", {dir + "/\xff\xfe.wav"}, false, Kind::Take, ""},
      {"a folder alone is entered", {dir + "/sub"}, false, Kind::EnterFolder, dir + "/sub"},
      {"the root folder", {"/"}, false, Kind::EnterFolder, "/"},
      {"a folder where folders are taken", {dir + "/sub"}, true, Kind::Take, ""},
      {"the prefix the location field completed", {dir + "/a"}, false, Kind::EnterFolder, dir},
      {"a file name that is not there", {dir + "/none.wav"}, false, Kind::EnterFolder, dir},
      {"a link to nothing", {dir + "/dangling.wav"}, false, Kind::EnterFolder, dir},
      {"a name in a folder that is not there",
       {dir + "/nowhere/none.wav"},
       false,
       Kind::KeepOpen,
       ""},
      {"a name under a file", {dir + "/alpha.wav/none.wav"}, false, Kind::KeepOpen, ""},
      {"a pipe", {dir + "/pipe.wav"}, false, Kind::KeepOpen, ""},
      {"a folder among files", {dir + "/alpha.wav", dir + "/sub"}, false, Kind::KeepOpen, ""},
      {"a missing name among files", {dir + "/alpha.wav", dir + "/a"}, false, Kind::KeepOpen, ""},
      {"nothing", {}, false, Kind::KeepOpen, ""},
      {"an empty path", {""}, false, Kind::KeepOpen, ""},
  };
  for (const auto& c : cases) {
    // Adds the row's name to a failure message, as all rows share the same checks.
    SCOPED_TRACE(c.name);
    std::vector<std::wstring> paths;
    for (const std::string& p : c.paths) paths.push_back(text::FromPathBytes(p));
    const FileChooserAnswer answer = JudgeFileChooserAnswer(paths, c.foldersAllowed);
    EXPECT_STREQ(KindName(answer.kind), KindName(c.kind));
    // Compared for each row: the folder must stay empty unless a folder is to be entered.
    EXPECT_EQ(text::ToPathBytes(answer.folder), c.folder);
  }
}

}  // namespace
