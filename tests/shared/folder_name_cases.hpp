// Titles and the folder names they take on Windows; the Linux tests check the mapping itself, the Windows
// tests install, check, launch and uninstall under these names.
#pragma once

#include <string>
#include <vector>

namespace vh::test {

struct FolderNameCase {
  std::string title;
  std::string folder;
};

inline const std::vector<FolderNameCase>& folder_name_cases() {
  static const std::vector<FolderNameCase> cases = {
      {"Super Game", "Super Game"},
      {"Halo: Reach", "Halo_ Reach"},
      {"file:stream:$DATA", "file_stream_$DATA"},
      {"What? *Now*", "What_ _Now_"},
      {"Say \"Hi\" <now> | later", "Say _Hi_ _now_ _ later"},
      {"Game...", "Game___"},
      {"Game. ", "Game__"},
      {"Tab\tName\x01", "Tab_Name_"},
      {"CON", "CON_"},
      {"con.txt", "con_.txt"},
      {"Aux .tar.gz", "Aux_ .tar.gz"},
      {"COM1", "COM1_"},
      {"LPT9.log", "LPT9_.log"},
      {"COM\u00B9", "COM\u00B9_"},
      {"CONIN$", "CONIN$_"},
      {"Console", "Console"},
      {"COM10", "COM10"},
      {"AC/DC", "AC/DC"},
      {"Saga: Deluxe/CON/c.", "Saga_ Deluxe/CON_/c_"},
      {"Déjà vu €", "Déjà vu €"},
  };
  return cases;
}

}  // namespace vh::test
