// ECDSA P-256 checks and SHA-256 over CNG (bcrypt): the key as a BCRYPT_ECCKEY_BLOB, r||s as CNG takes it.
#include "platform/crypto.hpp"

#include <windows.h>
#include <bcrypt.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/windows/utf16.hpp"

namespace vh::platform {

namespace {

bool succeeded(NTSTATUS status) { return status >= 0; }

Error cng_failure(const std::string& what, NTSTATUS status) {
  char code[16];
  snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
  return make_error(what + " (status " + code + ")");
}

class Algorithm {
 public:
  explicit Algorithm(const wchar_t* name) {
    status_ = BCryptOpenAlgorithmProvider(&handle_, name, nullptr, 0);
  }
  ~Algorithm() {
    if (handle_) BCryptCloseAlgorithmProvider(handle_, 0);
  }
  Algorithm(const Algorithm&) = delete;
  Algorithm& operator=(const Algorithm&) = delete;
  NTSTATUS status() const { return status_; }
  BCRYPT_ALG_HANDLE get() const { return handle_; }

 private:
  BCRYPT_ALG_HANDLE handle_ = nullptr;
  NTSTATUS status_ = 0;
};

class Key {
 public:
  ~Key() {
    if (handle_) BCryptDestroyKey(handle_);
  }
  BCRYPT_KEY_HANDLE* out() { return &handle_; }
  BCRYPT_KEY_HANDLE get() const { return handle_; }

 private:
  BCRYPT_KEY_HANDLE handle_ = nullptr;
};

class Hash {
 public:
  ~Hash() {
    if (handle_) BCryptDestroyHash(handle_);
  }
  BCRYPT_HASH_HANDLE* out() { return &handle_; }
  BCRYPT_HASH_HANDLE get() const { return handle_; }

 private:
  BCRYPT_HASH_HANDLE handle_ = nullptr;
};

PUCHAR bytes(std::string_view text) { return reinterpret_cast<PUCHAR>(const_cast<char*>(text.data())); }

/** SHA-256 of what `feed` hands over, piece by piece, until it hands an empty piece. */
template <typename Feed>
Result<Sha256Digest> sha256_of(Feed&& feed) {
  Algorithm algorithm(BCRYPT_SHA256_ALGORITHM);
  if (!succeeded(algorithm.status())) return cng_failure("cannot open SHA-256", algorithm.status());
  Hash hash;
  NTSTATUS status = BCryptCreateHash(algorithm.get(), hash.out(), nullptr, 0, nullptr, 0, 0);
  if (!succeeded(status)) return cng_failure("cannot start SHA-256", status);
  for (;;) {
    Result<std::string_view> piece = feed();
    if (!piece) return piece.error();
    if (piece->empty()) break;
    status = BCryptHashData(hash.get(), bytes(*piece), static_cast<ULONG>(piece->size()), 0);
    if (!succeeded(status)) return cng_failure("SHA-256 failed", status);
  }
  Sha256Digest digest{};
  status = BCryptFinishHash(hash.get(), digest.data(), static_cast<ULONG>(digest.size()), 0);
  if (!succeeded(status)) return cng_failure("SHA-256 failed", status);
  return digest;
}

}  // namespace

Result<bool> verify_p256_sha256(std::string_view public_point, std::string_view message, std::string_view signature) {
  if (public_point.size() != kP256PointSize || static_cast<unsigned char>(public_point[0]) != 0x04) {
    return make_error("the public key is not an uncompressed P-256 point");
  }
  if (signature.size() != kP256SignatureSize) return false;

  // The key blob: its header, then X and Y as they stand in the point after the 0x04.
  std::vector<unsigned char> blob(sizeof(BCRYPT_ECCKEY_BLOB) + 64);
  BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, 32};
  memcpy(blob.data(), &header, sizeof header);
  memcpy(blob.data() + sizeof header, public_point.data() + 1, 64);

  Algorithm algorithm(BCRYPT_ECDSA_P256_ALGORITHM);
  if (!succeeded(algorithm.status())) return cng_failure("cannot open ECDSA P-256", algorithm.status());
  Key key;
  NTSTATUS status = BCryptImportKeyPair(algorithm.get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, key.out(), blob.data(),
                                        static_cast<ULONG>(blob.size()), 0);
  if (!succeeded(status)) return cng_failure("the public key is not a point on P-256", status);

  // The message in one piece; an empty one ends the feeding at once, which hashes no bytes, as it should.
  bool given = false;
  auto digest = sha256_of([&]() -> Result<std::string_view> {
    if (given) return std::string_view{};
    given = true;
    return message;
  });
  if (!digest) return digest.error();
  status = BCryptVerifySignature(key.get(), nullptr, digest->data(), static_cast<ULONG>(digest->size()),
                                 bytes(signature), static_cast<ULONG>(signature.size()), 0);
  // STATUS_INVALID_SIGNATURE is a mismatch. With the key imported and the digest made, any other failure can
  // only come from the signature's bytes (r or s out of range): a signature that does not match either, as on
  // Linux.
  return succeeded(status);
}

Result<Sha256Digest> sha256_of_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // path::string() would throw on a name outside the ANSI code page.
  if (!in) return make_error("cannot open " + windows::narrow(file.wstring()));
  std::vector<char> buffer(1 << 16);
  return sha256_of([&]() -> Result<std::string_view> {
    if (!in) return std::string_view{};
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (in.bad()) return make_error("cannot read " + windows::narrow(file.wstring()));
    return std::string_view(buffer.data(), static_cast<std::size_t>(in.gcount()));
  });
}

}  // namespace vh::platform
