// Game titles that try to end the PowerShell literal they are put into, or to run code of their own. Several
// would create a file named pwned-N in the current folder if any of their text ever ran as script.
#pragma once

#include <string>
#include <vector>

namespace vh::test {

inline const std::vector<std::string>& hostile_titles() {
  static const std::vector<std::string> titles = {
      "Assassin's Tale",
      "It\u2019s \u2018quoted\u2019 \u201Alow\u201B",
      "x'; New-Item -ItemType File pwned-1; '",
      "$(New-Item -ItemType File pwned-2)",
      "back`tick` `$(New-Item -ItemType File pwned-3)",
      "semi;colon; New-Item -ItemType File pwned-4",
      "double \"quote\" and $env:PATH \"; New-Item -ItemType File pwned-5; \"",
      "''''",
      "\u2019\u2019 mixed '\u2018",
      "Game [Beta] `n",
      "line one\nNew-Item -ItemType File pwned-6\n'",
      "@'\nhere-string\n'@ \u201C$(New-Item -ItemType File pwned-7)\u201D",
      "#comment <# block",
      "Zo\u00e9 \u65e5\u672c \U0001F3AE",
  };
  return titles;
}

}  // namespace vh::test
