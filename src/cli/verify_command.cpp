// varnholt-games verify NAME: reads an installed game's files against the record of its archive and prints what is
// missing or damaged, as the bridge's verify_game_files answers.
#include <cstdio>

#include <nlohmann/json.hpp>

#include "cli/cli_command.hpp"
#include "games/verify_files.hpp"

namespace vh::cli {

int run_verify_command(const std::vector<std::string>& arguments, const platform::Folders& folders) {
  const Result<games::VerifyReport> report = games::verify_game_files(arguments[0], folders, nullptr, {});
  if (!report) return print_outcome(report.error());
  const nlohmann::json answer = {{"checked", report->checked}, {"missing", report->missing}, {"damaged", report->damaged}};
  std::printf("%s\n", answer.dump().c_str());
  return 0;
}

}  // namespace vh::cli
