// Fuzz target: the ZIP container reader, the name rules and every codec, on an archive held in memory.
#include <cstddef>
#include <cstdint>

#include "archive/entry_name.hpp"
#include "archive/zip_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto reader = vh::archive::ZipReader::open_memory({data, size});
  if (!reader) return 0;
  for (std::size_t i = 0; i < reader->size(); ++i) {
    const auto& entry = reader->entry(i);
    (void)vh::archive::safe_name(entry.name);
    (void)vh::archive::display_name(entry);
    // A huge declared size is legal; stop early so one input cannot take minutes.
    std::uint64_t total = 0;
    (void)reader->read(i, [&](std::span<const std::uint8_t> bytes) -> vh::Result<void> {
      total += bytes.size();
      if (total > (8u << 20)) return vh::make_error("enough");
      return vh::success();
    });
  }
  return 0;
}
