#include "frame/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

std::string hex_encode(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

namespace {

// A request process needs no OpenSSL configuration file: skip reading it,
// which would cost every request a file parse.
void crypto_init() {
  static bool done = OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) != 0;
  (void)done;
}

}  // namespace

std::string md5_raw(const void* data, std::size_t n) {
  crypto_init();
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!EVP_Digest(data, n, md, &len, EVP_md5(), nullptr)) {
    std::fputs("md5: digest failed\n", stderr);
    std::exit(1);
  }
  return std::string(reinterpret_cast<char*>(md), len);
}

std::string md5_hex(const void* data, std::size_t n) { return hex_encode(md5_raw(data, n)); }

std::string hmac_hex(const std::string& key, const std::string& data) {
  crypto_init();
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(data.data()), data.size(), md, &len)) {
    std::fputs("hmac: failed\n", stderr);
    std::exit(1);
  }
  return hex_encode(std::string(reinterpret_cast<char*>(md), len));
}

std::string random_bytes(std::size_t n) {
  std::string out(n, '\0');
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = getrandom(out.data() + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      std::fputs("random: the system's random source failed\n", stderr);
      std::exit(1);
    }
    got += static_cast<std::size_t>(r);
  }
  return out;
}

bool equal_constant_time(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char d = 0;
  for (std::size_t i = 0; i < a.size(); i++) d |= static_cast<unsigned char>(a[i] ^ b[i]);
  return d == 0;
}
