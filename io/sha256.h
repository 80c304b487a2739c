// SHA-256 (FIPS 180-4), for the sound fingerprint: bytes in, in any pieces, a 32-byte digest out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class Sha256 {
  public:
    using Digest = std::array<uint8_t, 32>;

    void update(const void* data, size_t size);
    // The digest of everything given so far; the object then starts over.
    Digest finish();

    // Lower-case hexadecimal, 64 characters.
    static std::string hex(const Digest& digest);

  private:
    void compress(const uint8_t block[64]);

    uint32_t state_[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    uint8_t block_[64] = {};
    size_t used_ = 0;    // bytes waiting in block_
    uint64_t total_ = 0; // bytes given, for the length at the end
};
