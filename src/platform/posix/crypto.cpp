// ECDSA P-256 checks and SHA-256 over OpenSSL 3's EVP interface.
#include "platform/crypto.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace vh::platform {

namespace {

// Turns a raw point, a message and a raw r||s signature into a yes or no, and a file into its
// digest, leaving the arithmetic to libcrypto. For a signature, p256_key first builds and checks
// the key, der_signature then re-encodes r||s, and EVP_DigestVerify hashes the message and checks
// it in one call. File hashing is independent of that path. Contexts, keys and signatures sit in
// unique_ptrs whose deleter is Freer with the matching free function, so early returns release
// them. Failures pass through openssl_failure, which reads libcrypto's per-thread error queue.
template <auto free_function>
struct Freer {
  template <typename T>
  void operator()(T* pointer) const { free_function(pointer); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY_free>>;
using PkeyContextPtr = std::unique_ptr<EVP_PKEY_CTX, Freer<EVP_PKEY_CTX_free>>;
using DigestContextPtr = std::unique_ptr<EVP_MD_CTX, Freer<EVP_MD_CTX_free>>;
using SignaturePtr = std::unique_ptr<ECDSA_SIG, Freer<ECDSA_SIG_free>>;

Error openssl_failure(const std::string& what) {
  // Takes the oldest queued error and drops the rest, so a later failure cannot report a leftover
  // from this one. With an empty queue the caller's text stands alone.
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return make_error(what);
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return make_error(what + ": " + text);
}

Result<PkeyPtr> p256_key(std::string_view point) {
  // The size is tested first, so point[0] is not read from an empty view.
  if (point.size() != kP256PointSize || static_cast<unsigned char>(point[0]) != 0x04) {
    return make_error("the public key is not an uncompressed P-256 point");
  }
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>("prime256v1"), 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, const_cast<char*>(point.data()), point.size()),
      OSSL_PARAM_construct_end()};
  PkeyContextPtr context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* key = nullptr;
  if (!context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
      EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params) != 1) {
    return openssl_failure("the public key is not a P-256 point");
  }
  // Owned before the curve check, so the error return below frees the key too.
  PkeyPtr owned(key);
  // fromdata takes the bytes as given; the check below refuses a point that is not on the curve.
  PkeyContextPtr check(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  if (!check || EVP_PKEY_public_check(check.get()) != 1) {
    return openssl_failure("the public key is not a point on P-256");
  }
  return owned;
}

/** r||s as the DER form libcrypto verifies; nothing when the halves cannot be read. */
std::vector<unsigned char> der_signature(std::string_view raw) {
  SignaturePtr signature(ECDSA_SIG_new());
  if (!signature) return {};
  const auto* bytes = reinterpret_cast<const unsigned char*>(raw.data());
  BIGNUM* r = BN_bin2bn(bytes, 32, nullptr);
  BIGNUM* s = BN_bin2bn(bytes + 32, 32, nullptr);
  // On success ECDSA_SIG_set0 takes over r and s, and the signature frees them. Only on failure
  // are they still ours, and BN_free accepts null.
  if (!r || !s || ECDSA_SIG_set0(signature.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return {};
  }
  // The first call only measures, since DER length varies: a half with its top bit set gains a
  // zero byte, so two such halves give 2 + 35 + 35 = 72 bytes.
  int size = i2d_ECDSA_SIG(signature.get(), nullptr);
  if (size <= 0) return {};
  std::vector<unsigned char> der(static_cast<std::size_t>(size));
  // i2d_ECDSA_SIG advances the pointer it is given, hence a copy of der.data().
  unsigned char* out = der.data();
  if (i2d_ECDSA_SIG(signature.get(), &out) != size) return {};
  return der;
}

}  // namespace

Result<bool> verify_p256_sha256(std::string_view public_point, std::string_view message, std::string_view signature) {
  auto key = p256_key(public_point);
  if (!key) return key.error();
  // Must precede der_signature, which reads 64 bytes without checking. A bad key is still reported
  // as an error first, whatever the signature's size.
  if (signature.size() != kP256SignatureSize) return false;
  std::vector<unsigned char> der = der_signature(signature);
  if (der.empty()) return openssl_failure("cannot read the signature");
  DigestContextPtr context(EVP_MD_CTX_new());
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key->get()) != 1) {
    return openssl_failure("cannot start checking the signature");
  }
  int verdict = EVP_DigestVerify(context.get(), der.data(), der.size(),
                                 reinterpret_cast<const unsigned char*>(message.data()), message.size());
  // 0 is a signature that does not match; below 0 a failure, which for a well-formed key and r||s of the right
  // size also means r or s is out of range: a signature that does not match either.
  ERR_clear_error();
  return verdict == 1;
}

Result<Sha256Digest> sha256_of_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return make_error("cannot open " + file.string());
  DigestContextPtr context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    return openssl_failure("cannot start SHA-256");
  }
  std::vector<char> buffer(1 << 16);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // A short last read sets the fail state but its bytes still count: 70000 bytes arrive as
    // 65536, then 4464, and the loop ends.
    std::streamsize got = in.gcount();
    if (got > 0 && EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(got)) != 1) {
      return openssl_failure("SHA-256 failed");
    }
  }
  // Reaching the end also stops the loop, so only bad() tells a read error from a complete file.
  if (in.bad()) return make_error("cannot read " + file.string());
  Sha256Digest digest{};
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &size) != 1 || size != digest.size()) {
    return openssl_failure("SHA-256 failed");
  }
  return digest;
}

}  // namespace vh::platform
