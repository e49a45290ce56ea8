// A fresh empty folder for one test, removed with everything in it when the owner goes.
//
// It lies in $TMPDIR (/tmp when that is unset or empty) and its name begins with kestrani-<tag>-.
// made() is false, and path() empty, when the folder could not be made.
#pragma once

#include <string>

class TempDir {
 public:
  explicit TempDir(const std::string& tag = "test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  bool made() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};
