// vh-pack-page: the build's generator of the stored page source.
//   vh-pack-page OUTPUT.cpp ICON.rgba DIST_DIR URL_PATH...
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/page_pack.hpp"

namespace {

// Reads the icon and each listed page file whole into memory, has them rendered into one C++
// source text, and puts that text in place of the output file. Nothing is written until every
// input has been read and rendered. Wrong usage exits with 2, a reported failure with 1.
bool read_file(const std::filesystem::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  out = buffer.str();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: vh-pack-page OUTPUT.cpp ICON.rgba DIST_DIR URL_PATH...\n");
    return 2;
  }
  const std::filesystem::path output = argv[1];
  std::string icon;
  if (!read_file(argv[2], icon)) {
    std::fprintf(stderr, "vh-pack-page: cannot read %s\n", argv[2]);
    return 1;
  }
  const std::filesystem::path dist = argv[3];
  std::vector<vh::app::PackedFile> files;
  for (int i = 4; i < argc; ++i) {
    vh::app::PackedFile file{argv[i], {}};
    // Leading slashes are dropped because joining an absolute path would replace the folder:
    // "/index.html" becomes "index.html" under DIST_DIR.
    const auto source = dist / file.url_path.substr(file.url_path.find_first_not_of('/'));
    if (!read_file(source, file.content)) {
      std::fprintf(stderr, "vh-pack-page: cannot read %s (run scripts/build.sh, which builds the page first)\n",
                   source.c_str());
      return 1;
    }
    files.push_back(std::move(file));
  }
  auto source = vh::app::render_stored_data_source(files, icon);
  if (!source) {
    std::fprintf(stderr, "vh-pack-page: %s\n", source.message().c_str());
    return 1;
  }
  // Written beside and renamed, so an interrupted build never leaves a half file that looks up to date.
  const auto temporary = std::filesystem::path(output.string() + ".tmp");
  {
    // The enclosing block closes the stream, which writes out its buffered bytes, before the
    // rename below.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << *source;
    if (!out) {
      std::fprintf(stderr, "vh-pack-page: cannot write %s\n", temporary.c_str());
      return 1;
    }
  }
  std::filesystem::rename(temporary, output);
  return 0;
}
