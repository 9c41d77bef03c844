// Shared pieces of the Windows tests: where the helper programs are, temporary folders, scoped variables.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/folders.hpp"

namespace vh::test {

/** The folder of the running test program; the helper programs are built next to it. */
std::filesystem::path program_folder();

/** The echo helper (vh-echo-args.exe) and the folder holding the stand-in powershell.exe. */
std::filesystem::path echo_helper();
std::filesystem::path fake_powershell_folder();

/** A fresh folder under the temporary folder, removed with everything in it at the end of the scope. */
class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

/** Sets (or, with nothing, removes) a process environment variable; restores the old state at the end. */
class ScopedVariable {
 public:
  ScopedVariable(const std::wstring& name, const std::optional<std::wstring>& value);
  ~ScopedVariable();
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::wstring name_;
  std::optional<std::wstring> previous_;
};

std::optional<std::wstring> get_variable(const std::wstring& name);

std::string read_file(const std::filesystem::path& path);
/** Writes the file whole, creating its missing parent folders. */
void write_file(const std::filesystem::path& path, const std::string& content);

/** Splits NUL-terminated fields. */
std::vector<std::string> split_fields(const std::string& data);

/** The path as UTF-8, as the host's strings carry paths. */
std::string utf8_path(const std::filesystem::path& path);

/** Folders pointing into a temporary tree, as the host's Windows folders would be laid out. */
platform::Folders folders_under(const std::filesystem::path& root);

/** Copies the echo helper to `to`, creating the missing folders: a stand-in game, installer or uninstaller. */
void copy_echo_helper(const std::filesystem::path& to);

/** The stand-in powershell.exe first on PATH, answering with the output and exit code a test gives it. */
class FakePowerShell {
 public:
  FakePowerShell();
  void answer(const std::string& output, int exit_code);
  bool ran() const;
  std::vector<std::string> arguments() const;
  void forget() const;

 private:
  TemporaryFolder folder_;
  ScopedVariable path_, log_, output_, exit_;
};

}  // namespace vh::test
