// Registered uninstall commands and how they split into a program and its switches; the Linux game tests
// check the split, the Windows tests also check that each switch reaches a started program unchanged.
#pragma once

#include <string>
#include <vector>

namespace vh::test {

struct UninstallSplitCase {
  std::string command;
  std::string program;
  std::vector<std::string> arguments;
};

inline const std::vector<UninstallSplitCase>& uninstall_split_cases() {
  static const std::vector<UninstallSplitCase> cases = {
      {"\"C:\\Program Files\\Game\\unins000.exe\" /SILENT", "C:\\Program Files\\Game\\unins000.exe", {"/SILENT"}},
      {"\"C:\\Game\\unins000.exe\"   /VERYSILENT /NORESTART  ", "C:\\Game\\unins000.exe",
       {"/VERYSILENT", "/NORESTART"}},
      {"\"C:\\Game\\unins000.exe\"", "C:\\Game\\unins000.exe", {}},
      {"MsiExec.exe /X{0A1B-22}", "MsiExec.exe", {"/X{0A1B-22}"}},
      // Unquoted, the program ends at the first space, as the registered text says nothing else.
      {"C:\\Program Files\\Game\\unins000.exe", "C:\\Program", {"Files\\Game\\unins000.exe"}},
      {"tool.exe  /a\t/b ", "tool.exe", {"/a", "/b"}},
      {"C:\\Game\\uninst.exe", "C:\\Game\\uninst.exe", {}},
      {"\"\" /S", "", {"/S"}},
      {"\"C:\\Game\\unins000.exe /S", "C:\\Game\\unins000.exe /S", {}},
      {" leading", "", {"leading"}},
      // Quoted switch values, and the backslash rules of the Windows runtime.
      {"\"C:\\G\\u.exe\" /LOG=\"C:\\Logs\\un ins.txt\" /S", "C:\\G\\u.exe", {"/LOG=C:\\Logs\\un ins.txt", "/S"}},
      {"\"C:\\G\\u.exe\" /D=C:\\Path\\ \"/M=a\\\"b\"", "C:\\G\\u.exe", {"/D=C:\\Path\\", "/M=a\"b"}},
      {"u.exe \"a\"\"b\" \\\\\\\\\"x y\" \"\"", "u.exe", {"a\"b", "\\\\x y", ""}},
      {"u.exe /NAME=Déjà€ \"/T=$(whoami); `x`\"", "u.exe", {"/NAME=Déjà€", "/T=$(whoami); `x`"}},
  };
  return cases;
}

}  // namespace vh::test
