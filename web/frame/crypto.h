// Digests, keyed hashes and random bytes (Nettle for the algorithms, the
// kernel for randomness).
#pragma once

#include <cstddef>
#include <string>

// The 16-byte MD5 digest of data.
std::string md5_raw(const void* data, std::size_t n);
// The digest as 32 lower-case hexadecimal digits.
std::string md5_hex(const void* data, std::size_t n);
inline std::string md5_hex(const std::string& s) { return md5_hex(s.data(), s.size()); }
// A fast non-cryptographic 128-bit hash (XXH3) as 32 lower-case
// hexadecimal digits: for telling texts apart where nobody gains by
// making two of them collide (a reply's entity tag, a change stamp).
std::string fast_hash_hex(const void* data, std::size_t n);
inline std::string fast_hash_hex(const std::string& s) { return fast_hash_hex(s.data(), s.size()); }
// HMAC-SHA-256 of data under key, as 64 lower-case hexadecimal digits.
std::string hmac_hex(const std::string& key, const std::string& data);
// n bytes from the system's random source; exits 1 if it fails.
std::string random_bytes(std::size_t n);
// Compares two texts in time independent of where they differ.
bool equal_constant_time(const std::string& a, const std::string& b);
std::string hex_encode(const std::string& bytes);
