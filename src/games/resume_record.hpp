// The record kept beside a partial download, so that a later try (in this run, after a pause or after a restart)
// asks the server for the rest only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vh::games {

/** Where a new request may pick up: the bytes already on disk, valid while the server's validator is the same. */
struct ResumePoint {
  std::uint64_t offset = 0;
  std::string validator;  // empty: the file cannot be continued
  std::uint64_t total = 0;
};

/** The record of `target`: the same name plus ".resume". */
std::filesystem::path resume_record_path(const std::filesystem::path& target);

/**
 * Where a download of `url` into `target` can pick up: the file's length, when the record names the same address,
 * a validator and a greater whole length. Nothing usable otherwise.
 */
ResumePoint read_resume_record(const std::filesystem::path& target, std::string_view url);

/** Writes the record (address, validator, whole length); a point without a validator removes it instead. */
void write_resume_record(const std::filesystem::path& target, std::string_view url, const ResumePoint& point);

}  // namespace vh::games
