#include "platform/SecretCompare.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>

namespace platform {

namespace {

using Digest = std::array<unsigned char, EVP_MAX_MD_SIZE>;

// Both sides become digests of one length, so the comparison never ends early on
// a length either.
bool DigestOf(std::string_view text, Digest& digest) {
  unsigned int length = 0;
  return EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr) == 1;
}

}  // namespace

bool SameSecret(std::string_view a, std::string_view b) {
  Digest first{};
  Digest second{};
  const bool digested = DigestOf(a, first) & DigestOf(b, second);
  return (CRYPTO_memcmp(first.data(), second.data(), first.size()) == 0) & digested;
}

}  // namespace platform
