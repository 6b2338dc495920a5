#pragma once
// What the open dialog does with the paths its user accepted, before it answers its caller. A
// dialog for files takes only paths that name existing regular files (or links to them), as its
// user expects: a folder accepted alone is entered, as the dialog does with a folder it has
// already listed; a path that names nothing (the location field may complete a typed folder to
// the prefix its files share) keeps the dialog open, in the folder that path points into when
// there is one. No screen needed.
#include <string>
#include <vector>

struct FileChooserAnswer {
  enum class Kind {
    Take,         // the paths go to the caller
    EnterFolder,  // the dialog stays open and shows `folder`
    KeepOpen,     // the dialog stays as it is
  };
  Kind kind = Kind::KeepOpen;
  std::wstring folder;
};

// `foldersAllowed`: existing folders are taken as well (the dialog's folder button).
FileChooserAnswer JudgeFileChooserAnswer(const std::vector<std::wstring>& paths,
                                         bool foldersAllowed);
