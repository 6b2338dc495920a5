/*
 * Redirects the global program folder for the lifetime of one object: the constructor saves the
 * old path and makes the language subfolder, Pack writes the file into it, and the destructor puts
 * the path back.
 */
#pragma once
// Points the program folder at a scratch folder whose language/cn.dat a test packs from
// readable source ("[Message]\nTitle=...").
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "common/AppEnv.h"
#include "common/LangData.h"
#include "res/langpack/LangPack.h"
#include "support/ScratchFolder.h"

class PackedLanguage {
 public:
  PackedLanguage() : saved_(g_programFolder) {
    g_programFolder = folder_.wpath();
    ::mkdir(folder_.file("language").c_str(), 0755);
  }
  ~PackedLanguage() { g_programFolder = saved_; }
  PackedLanguage(const PackedLanguage&) = delete;
  PackedLanguage& operator=(const PackedLanguage&) = delete;

  // A failed ASSERT_TRUE returns from Pack only; the calling test runs on with the failure
  // recorded.
  void Pack(const std::string& source) {
    langpack::Streams streams;
    std::string error;
    ASSERT_TRUE(langpack::ParseSource(source, streams, error)) << error;
    ASSERT_TRUE(langpack::PackLanguageFile(folder_.file("language/cn.dat"), streams,
                                           GetLangScrambleKey(), false, error))
        << error;
  }

 private:
  ScratchFolder folder_;
  std::wstring saved_;
};
