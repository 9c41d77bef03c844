// varnholt-games extract ARCHIVE DIR: unpacks a game archive with the same rules as an install.
#include "archive/zip_extract.hpp"
#include "cli/cli_command.hpp"

namespace vh::cli {

int run_extract_command(const std::vector<std::string>& arguments, const platform::Folders&) {
  return print_outcome(archive::extract_zip(arguments[0], arguments[1]));
}

}  // namespace vh::cli
