#include "archive/zip_extract.hpp"

namespace vh::archive {
Result<void> extract_zip(const std::filesystem::path&, const std::filesystem::path&) {
  return make_error("extract_zip: not implemented yet");
}
}  // namespace vh::archive
