// Test support for the game tests: temporary folders, files, and a fake "powershell" first on PATH.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/folders.hpp"

namespace vh::test {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline fs::path write_file(const fs::path& path, const std::string& content = "x", bool executable = false) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
  if (executable) fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
  return path;
}

/** One line of the uninstall query's output: an Uninstall key entry's display name and uninstall string. */
inline std::string uninstall_entry(const std::string& display_name, const std::string& command) {
  return nlohmann::json{{"name", display_name}, {"uninstall", command}}.dump() + "\r\n";
}

/** A shell script that records its arguments (NUL-separated) into `record` and exits with `status`. */
inline fs::path write_recorder(const fs::path& path, const fs::path& record, int status = 0) {
  return write_file(path,
                    "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + record.string() +
                        ".tmp'\nmv '" + record.string() + ".tmp' '" + record.string() + "'\nexit " +
                        std::to_string(status) + "\n",
                    true);
}

inline std::vector<std::string> split_nul(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\0', start);
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

/**
 * A temporary world for one test: its own folder, Folders pointing inside it (never the real HOME), and a fake
 * powershell first on PATH that tells the queries apart by their script, records every call and answers with
 * the canned output and exit status set for that query kind.
 */
class GameWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vh-games-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fake_ = root_ / "fake";
    fs::create_directories(fake_);
    write_file(fake_ / "powershell",
               "#!/bin/sh\n"
               "dir='" + fake_.string() + "'\n"
               "case \"$6\" in\n"
               "  *WScript.Shell*) kind=shortcut ;;\n"
               "  *Get-PSDrive*) kind=drives ;;\n"
               "  *InstallLocation*) kind=location ;;\n"
               "  *) kind=uninstall ;;\n"
               "esac\n"
               "echo \"$kind\" >> \"$dir/calls\"\n"
               "n=$(wc -l < \"$dir/calls\")\n"
               "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$dir/args.$((n))\"\n"
               "[ -f \"$dir/reply.$kind\" ] && cat \"$dir/reply.$kind\"\n"
               "[ -f \"$dir/status.$kind\" ] && exit \"$(cat \"$dir/status.$kind\")\"\n"
               "exit 0\n",
               true);
    old_path_ = getenv("PATH");
    setenv("PATH", (fake_.string() + ":" + old_path_).c_str(), 1);

    folders_.game_library = root_ / "Games" / "Varnholt";
    folders_.program_files = root_ / "Program Files" / "Varnholt";
    folders_.program_files_x86 = root_ / "Program Files (x86)" / "Varnholt";
    folders_.user_profile = (root_ / "home").string();
    folders_.temp = root_ / "tmp";
    folders_.web_profile = root_ / "profile";
  }

  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    fs::remove_all(root_);
  }

  /** Canned answer for one query kind: "shortcut", "location", "drives" or "uninstall". */
  void reply(const std::string& kind, const std::string& output, int status = 0) {
    write_file(fake_ / ("reply." + kind), output);
    write_file(fake_ / ("status." + kind), std::to_string(status));
  }

  /** The query kinds run so far, in order. */
  std::vector<std::string> calls() const {
    std::vector<std::string> kinds;
    std::istringstream lines(read_file(fake_ / "calls"));
    for (std::string line; std::getline(lines, line);) kinds.push_back(line);
    return kinds;
  }

  /** The arguments of the n-th call (1-based). */
  std::vector<std::string> arguments_of(int n) const {
    return split_nul(read_file(fake_ / ("args." + std::to_string(n))));
  }

  /** A game folder holding `files` (relative paths, created empty). */
  fs::path game_folder(const fs::path& folder, const std::vector<std::string>& files) {
    fs::create_directories(folder);
    for (const auto& file : files) write_file(folder / file);
    return folder;
  }

  fs::path root_;
  fs::path fake_;
  std::string old_path_;
  platform::Folders folders_;
};

}  // namespace vh::test
