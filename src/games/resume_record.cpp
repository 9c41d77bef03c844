// The record kept beside a partial download.
#include "games/resume_record.hpp"

#include <fstream>
#include <system_error>

#include <nlohmann/json.hpp>

namespace vh::games {

namespace fs = std::filesystem;

fs::path resume_record_path(const fs::path& target) {
  fs::path record = target;
  record += ".resume";
  return record;
}

ResumePoint read_resume_record(const fs::path& target, std::string_view url) {
  std::error_code error;
  // The offset comes from the file itself, so the record need not be rewritten as bytes arrive.
  const std::uint64_t size = fs::is_regular_file(target, error) ? fs::file_size(target, error) : 0;
  if (error || size == 0) return {};
  std::ifstream file(resume_record_path(target), std::ios::binary);
  // With exceptions off, a missing or damaged record gives a discarded value, which is not an
  // object and so ends as "start over".
  const nlohmann::json record = nlohmann::json::parse(file, nullptr, false);
  if (!record.is_object()) return {};
  const auto text = [&](const char* key) {
    // A missing key and a value of another type both read as empty text.
    const auto it = record.find(key);
    return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  const auto total_it = record.find("total");
  const std::uint64_t total =
      total_it != record.end() && total_it->is_number_unsigned() ? total_it->get<std::uint64_t>() : 0;
  const std::string validator = text("validator");
  // A missing total reads as 0 and is refused by the same test: 400 bytes of 1000 can be
  // continued, 1000 of 1000 cannot.
  if (text("url") != url || validator.empty() || size >= total) return {};
  return {size, validator, total};
}

void write_resume_record(const fs::path& target, std::string_view url, const ResumePoint& point) {
  std::error_code ignored;
  const fs::path record = resume_record_path(target);
  // Removed so that an older record cannot vouch for bytes that no validator covers.
  if (point.validator.empty()) {
    fs::remove(record, ignored);
    return;
  }
  const nlohmann::json content = {{"url", url}, {"validator", point.validator}, {"total", point.total}};
  std::ofstream(record, std::ios::binary | std::ios::trunc) << content.dump();
}

}  // namespace vh::games
