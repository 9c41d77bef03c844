// varnholt-games extract ARCHIVE DIR: unpacks a game archive with the same rules as an install.
#include <cstdio>

#include "archive/zip_extract.hpp"
#include "cli/cli_command.hpp"

namespace vh::cli {

int run_extract_command(const std::vector<std::string>& arguments, const platform::Folders&) {
  const auto extracted = archive::extract_zip(arguments[0], arguments[1]);
  if (!extracted) {
    std::fprintf(stderr, "%s\n", extracted.message().c_str());
    return 1;
  }
  std::puts("null");
  return 0;
}

}  // namespace vh::cli
