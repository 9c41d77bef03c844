// Shared helpers of the archive tests: temporary folders, file trees and fixture paths.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>

namespace vh::archive::test {

namespace fs = std::filesystem;

inline fs::path fixture(const std::string& name) { return fs::path(VH_ZIP_FIXTURES) / name; }

class TempDir {
 public:
  TempDir() {
    std::random_device random;
    path_ = fs::temp_directory_path() / ("vh-archive-test-" + std::to_string(random()) + std::to_string(random()));
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

/** Every path under `root` (generic form, relative) with its content, "<dir>" for folders, "<link>" for links. */
inline std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> result;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = fs::relative(it->path(), root).generic_string();
    if (it->is_symlink()) {
      result[name] = "<link>";
      it.disable_recursion_pending();
    } else if (it->is_directory()) {
      result[name] = "<dir>";
    } else {
      result[name] = read_file(it->path());
    }
  }
  return result;
}

/** Only the files of a tree. */
inline std::map<std::string, std::string> files_of(const std::map<std::string, std::string>& all) {
  std::map<std::string, std::string> files;
  for (const auto& [name, content] : all) {
    if (content != "<dir>") files[name] = content;
  }
  return files;
}

}  // namespace vh::archive::test
