#pragma once

#include <string>

// A fresh folder below the system's temporary folder, removed with everything
// in it when the object goes. For tests and tools that must not touch the
// user's real folders.
class temp_folder {
 public:
  explicit temp_folder(const std::string& prefix = "ves");
  ~temp_folder();
  temp_folder(const temp_folder&) = delete;
  temp_folder& operator=(const temp_folder&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};
