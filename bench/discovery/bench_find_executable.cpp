// Times find_game_executable over ~200,000 entries holding no acceptable program, against
// `find DIR -iname '*.exe'` in the same run, and prints the ratio.
//   vh_bench_find_executable [--rounds N] [--keep] [DIR]   (DIR: an existing tree to reuse instead of a new one)
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "games/executable.hpp"
#include "platform/process.hpp"

namespace fs = std::filesystem;

namespace {

// 20 x 10 x 10 leaf folders of 99 entries each, plus the folders themselves: 200,220 entries. One entry in
// a hundred is an excluded program, so the name rules run too; the rest are data files and libraries.
constexpr int kTop = 20, kMiddle = 10, kLeaf = 10, kFilesPerLeaf = 99;

std::size_t generate(const fs::path& root) {
  std::size_t entries = 0;
  const char* kinds[] = {"texture_%d.png", "level_%d.pak", "lib%d.dll", "sound_%d.ogg", "readme_%d.txt"};
  const char* excluded[] = {"unins%03d.exe", "vcredist_%d.exe", "_helper%d.exe", "Uninstall Tool %d.exe"};
  char name[64];
  for (int t = 0; t < kTop; ++t)
    for (int m = 0; m < kMiddle; ++m)
      for (int l = 0; l < kLeaf; ++l) {
        const fs::path leaf = root / ("pack" + std::to_string(t)) / ("area" + std::to_string(m)) / ("part" + std::to_string(l));
        fs::create_directories(leaf);
        for (int f = 0; f < kFilesPerLeaf; ++f) {
          if (f % 100 == 7) std::snprintf(name, sizeof name, excluded[(t + m + l) % 4], f);
          else std::snprintf(name, sizeof name, kinds[f % 5], f);
          std::ofstream(leaf / name).put('x');
          ++entries;
        }
      }
  return entries + kTop + kTop * kMiddle + kTop * kMiddle * kLeaf;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

template <typename F>
double seconds(F&& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 7;
  bool keep = false;
  fs::path tree;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--keep") keep = true;
    else tree = arg;
  }
  const bool generated = tree.empty();
  if (generated) {
    std::string pattern = (fs::temp_directory_path() / "vh-bench-discovery-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return std::perror("mkdtemp"), 1;
    tree = pattern;
    std::printf("generating %s ...\n", tree.c_str());
    std::printf("entries: %zu\n", generate(tree));
  }

  bool wrong = false;
  const auto ours = [&] {
    if (vh::games::find_game_executable(tree)) wrong = true;
  };
  const auto reference = [&] {
    auto run = vh::platform::run_and_capture("find", {tree.string(), "-iname", "*.exe"});
    if (!run || run->exit_code != 0) wrong = true;
  };
  // One untimed pass each so both start with the same warm caches, then alternate.
  ours();
  reference();
  std::vector<double> ours_times, find_times;
  for (int r = 0; r < rounds; ++r) {
    ours_times.push_back(seconds(ours));
    find_times.push_back(seconds(reference));
  }
  if (generated && !keep) fs::remove_all(tree);
  if (wrong) {
    std::fprintf(stderr, "unexpected result: a program was chosen or find failed\n");
    return 1;
  }
  const double a = median(ours_times), b = median(find_times);
  std::printf("find_game_executable: %.1f ms (median of %d)\n", a * 1000, rounds);
  std::printf("find -iname '*.exe':  %.1f ms (median of %d)\n", b * 1000, rounds);
  std::printf("ratio: %.2fx (goal <= 1.2x)\n", a / b);
  return 0;
}
