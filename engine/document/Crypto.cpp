/*
 * Computes MD5 digests and applies the RC4 stream cipher. md5Start sets the four chaining words
 * and clears the counters. md5Add copies input into a 64-byte block and compresses each full block
 * with md5Block. md5Finish pads the tail, appends the bit length and writes the state out
 * little-endian. rc4Crypt builds a fresh 256-byte permutation through rc4SetKey on every call and
 * XORs the data with successive rc4NextByte output, so the same call both encrypts and decrypts.
 */
#include "document/Crypto.h"

#include <cstring>

namespace {

// n is always one of the kShift values, 4 to 23, so neither shift reaches 32.
inline unsigned int rotateLeft(unsigned int x, int n) { return (x << n) | (x >> (32 - n)); }

// Per-round shift amounts and the sine-derived constants of RFC 1321.
const int kShift[64] = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
                        14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
                        4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};

const unsigned int kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// One compression step that mixes a 64-byte block into the four chaining words. The block is read
// as sixteen little-endian words: bytes 01 02 03 04 give m[k] = 0x04030201.
void md5Block(unsigned int* state, const unsigned char* p) {
  unsigned int m[16];
  for (int k = 0; k < 16; ++k) {
    m[k] = static_cast<unsigned int>(p[4 * k]) | (static_cast<unsigned int>(p[4 * k + 1]) << 8) |
           (static_cast<unsigned int>(p[4 * k + 2]) << 16) | (static_cast<unsigned int>(p[4 * k + 3]) << 24);
  }
  unsigned int a = state[0], b = state[1], c = state[2], d = state[3];
  for (int k = 0; k < 64; ++k) {
    unsigned int f;
    int g;
    if (k < 16) {
      f = (b & c) | (~b & d);
      g = k;
    } else if (k < 32) {
      f = (d & b) | (~d & c);
      // g picks the message word for step k. In the second round, k = 17 gives (85 + 1) & 15 = 6.
      g = (5 * k + 1) & 15;
    } else if (k < 48) {
      f = b ^ c ^ d;
      g = (3 * k + 5) & 15;
    } else {
      f = c ^ (b | ~d);
      g = (7 * k) & 15;
    }
    // The working words rotate: b gets the new value, and the old d becomes a.
    unsigned int t = d;
    d = c;
    c = b;
    b = b + rotateLeft(a + f + kSine[k] + m[g], kShift[k]);
    a = t;
  }
  // The block's result is added to the incoming state rather than stored over it.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

}  // namespace

void md5Start(Md5Context* ctx) {
  ctx->state[0] = 0x67452301;
  ctx->state[1] = 0xefcdab89;
  ctx->state[2] = 0x98badcfe;
  ctx->state[3] = 0x10325476;
  ctx->length = 0;
  ctx->blockFill = 0;
}

void md5Add(Md5Context* ctx, const unsigned char* data, int length) {
  // Zero or negative lengths add nothing and leave the total length unchanged.
  if (length <= 0) return;
  ctx->length += static_cast<unsigned long long>(length);
  while (length > 0) {
    int n = 64 - ctx->blockFill;
    if (n > length) n = length;
    std::memcpy(ctx->block + ctx->blockFill, data, static_cast<size_t>(n));
    ctx->blockFill += n;
    data += n;
    length -= n;
    // A block is compressed as soon as it fills, so blockFill stays within 0..63 between calls.
    // md5Finish relies on that for its one-byte 0x80 write.
    if (ctx->blockFill == 64) {
      md5Block(ctx->state, ctx->block);
      ctx->blockFill = 0;
    }
  }
}

void md5Finish(Md5Context* ctx, unsigned char* digest) {
  unsigned long long bits = ctx->length * 8;
  // Padding: a 1 bit, zeros up to 56 bytes mod 64, then the bit length.
  ctx->block[ctx->blockFill++] = 0x80;
  // After the 0x80 byte, more than 56 bytes in use leaves no room for the 8-byte length. For
  // example, 60 buffered bytes become 61, the rest of the block is zeroed and compressed, and the
  // length goes into a fresh block of zeros.
  if (ctx->blockFill > 56) {
    std::memset(ctx->block + ctx->blockFill, 0, static_cast<size_t>(64 - ctx->blockFill));
    md5Block(ctx->state, ctx->block);
    ctx->blockFill = 0;
  }
  std::memset(ctx->block + ctx->blockFill, 0, static_cast<size_t>(56 - ctx->blockFill));
  // The bit length is stored least significant byte first.
  for (int k = 0; k < 8; ++k) ctx->block[56 + k] = static_cast<unsigned char>(bits >> (8 * k));
  md5Block(ctx->state, ctx->block);
  // Each state word is written out least significant byte first.
  for (int k = 0; k < 4; ++k) {
    for (int b = 0; b < 4; ++b) digest[4 * k + b] = static_cast<unsigned char>(ctx->state[k] >> (8 * b));
  }
}

void md5Digest(const unsigned char* message, int length, unsigned char* digest) {
  Md5Context ctx;
  md5Start(&ctx);
  md5Add(&ctx, message, length);
  md5Finish(&ctx, digest);
}

void rc4SetKey(const unsigned char* key, int keyLength, unsigned char* state) {
  for (int k = 0; k < 256; ++k) state[k] = static_cast<unsigned char>(k);
  // A non-positive keyLength leaves the identity permutation and keeps k % keyLength from dividing
  // by zero.
  if (keyLength <= 0) return;
  unsigned char j = 0;
  for (int k = 0; k < 256; ++k) {
    // j wraps modulo 256 through the cast, and the key bytes repeat cyclically: with a 5-byte key,
    // k = 255 uses key[0].
    j = static_cast<unsigned char>(j + state[k] + key[k % keyLength]);
    unsigned char t = state[k];
    state[k] = state[j];
    state[j] = t;
  }
}

void rc4Crypt(const unsigned char* key, int keyLength, unsigned char* data, int length) {
  unsigned char state[256];
  // i and j start at zero and the state is rebuilt on every call, so each call starts the key
  // stream from its first byte.
  unsigned char i = 0, j = 0;
  rc4SetKey(key, keyLength, state);
  for (int k = 0; k < length; ++k) data[k] ^= rc4NextByte(state, &i, &j);
}
