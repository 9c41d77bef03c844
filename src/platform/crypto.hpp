// The system's own cryptography, for checking what the launcher downloads: ECDSA P-256 signatures and SHA-256.
// OpenSSL's libcrypto on Linux, CNG (bcrypt) on Windows; nothing here computes a digest or a curve point itself.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "util/result.hpp"

namespace vh::platform {

/** A P-256 public key as its uncompressed point: 0x04, then X and Y, 32 bytes each, big-endian. */
inline constexpr std::size_t kP256PointSize = 65;
/** A P-256 signature as r then s, 32 bytes each, big-endian (not DER). */
inline constexpr std::size_t kP256SignatureSize = 64;

using Sha256Digest = std::array<std::uint8_t, 32>;

/**
 * Whether `signature` (r||s) is an ECDSA P-256 signature by `public_point` over SHA-256 of `message`. False for
 * a signature that does not match (wrong key, changed message, wrong size, r or s out of range); an error only
 * when the key is not a point on the curve or the system's cryptography fails. (Wine's CNG takes a point off the
 * curve and finds no signature valid: false there.)
 */
Result<bool> verify_p256_sha256(std::string_view public_point, std::string_view message, std::string_view signature);

/** SHA-256 of the file's content, read in pieces (a file of any size takes the same memory). */
Result<Sha256Digest> sha256_of_file(const std::filesystem::path& file);

}  // namespace vh::platform
