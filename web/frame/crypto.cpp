/*
 * Computes digests and keyed hashes, draws random bytes and compares secrets. Results travel in
 * std::string, which holds raw bytes, zeros included. Each hash runs from set-up to digest on a
 * local context, so calls share no state, and the printable forms all go through hex_encode.
 */
#include "frame/crypto.h"

#include <nettle/hmac.h>
#include <nettle/md5.h>
#include <nettle/sha2.h>
// The hash functions are compiled here: nothing to link.
#define XXH_INLINE_ALL
#include <xxhash.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

std::string hex_encode(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // Unsigned matters: a plain char may be negative and would index before the table. Byte 0xAB
  // gives "ab".
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string md5_raw(const void* data, std::size_t n) {
  md5_ctx ctx;
  md5_init(&ctx);
  md5_update(&ctx, n, static_cast<const std::uint8_t*>(data));
  std::uint8_t md[MD5_DIGEST_SIZE];
  md5_digest(&ctx, MD5_DIGEST_SIZE, md);
  return std::string(reinterpret_cast<char*>(md), MD5_DIGEST_SIZE);
}

std::string md5_hex(const void* data, std::size_t n) { return hex_encode(md5_raw(data, n)); }

std::string fast_hash_hex(const void* data, std::size_t n) {
  XXH128_hash_t h = XXH3_128bits(data, n);
  XXH128_canonical_t c;
  // The canonical form has a fixed byte order, so the text is the same on every machine.
  XXH128_canonicalFromHash(&c, h);
  return hex_encode(std::string(reinterpret_cast<const char*>(c.digest), sizeof c.digest));
}

std::string hmac_hex(const std::string& key, const std::string& data) {
  hmac_sha256_ctx ctx;
  hmac_sha256_set_key(&ctx, key.size(), reinterpret_cast<const std::uint8_t*>(key.data()));
  hmac_sha256_update(&ctx, data.size(), reinterpret_cast<const std::uint8_t*>(data.data()));
  std::uint8_t md[SHA256_DIGEST_SIZE];
  hmac_sha256_digest(&ctx, SHA256_DIGEST_SIZE, md);
  return hex_encode(std::string(reinterpret_cast<char*>(md), SHA256_DIGEST_SIZE));
}

std::string random_bytes(std::size_t n) {
  std::string out(n, '\0');
  std::size_t got = 0;
  // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop goes on
  // from got.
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
  // Differing bits pile up in d with no early exit, so the time depends on the length alone.
  for (std::size_t i = 0; i < a.size(); i++) d |= static_cast<unsigned char>(a[i] ^ b[i]);
  return d == 0;
}
