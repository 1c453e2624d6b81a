// The two small cryptographic routines that the standard security handler
// needs: the MD5 message digest (RFC 1321) and the RC4 stream cipher.
#pragma once

// Incremental MD5, for inputs assembled from several pieces without copying
// them into one buffer first.
struct Md5Context {
  unsigned int state[4];
  unsigned long long length;  // bytes hashed so far
  unsigned char block[64];
  int blockFill;
};

void md5Start(Md5Context* ctx);
void md5Add(Md5Context* ctx, const unsigned char* data, int length);
// Writes the 16-byte digest; the context must be started again before reuse.
void md5Finish(Md5Context* ctx, unsigned char* digest);

// The 16-byte digest of a message of length bytes. The digest may be written
// over the message.
void md5Digest(const unsigned char* message, int length, unsigned char* digest);

// The RC4 key schedule over a 256-byte state (key length 1 to 256 bytes).
void rc4SetKey(const unsigned char* key, int keyLength, unsigned char* state);

// One RC4 output step: advances the indices and gives the next key-stream
// byte, to be XOR-ed with the data.
inline unsigned char rc4NextByte(unsigned char* state, unsigned char* i, unsigned char* j) {
  *i = static_cast<unsigned char>(*i + 1);
  unsigned char si = state[*i];
  *j = static_cast<unsigned char>(*j + si);
  unsigned char sj = state[*j];
  state[*i] = sj;
  state[*j] = si;
  return state[static_cast<unsigned char>(si + sj)];
}

// XORs length bytes in place with the key stream of a fresh RC4 key.
void rc4Crypt(const unsigned char* key, int keyLength, unsigned char* data, int length);
