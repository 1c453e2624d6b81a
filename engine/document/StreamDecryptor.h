// Per-object RC4 decryption of strings and streams of files encrypted by the
// standard security handler: the object key is derived from the file key,
// the object number and the generation.
#pragma once

class StreamDecryptor {
 public:
  StreamDecryptor(const unsigned char* fileKey, int keyLength, int objNum, int objGen);
  // Restarts the key stream at its first byte.
  void reset();
  unsigned char decryptByte(unsigned char c);

 private:
  unsigned char objectKey[16];
  int objectKeyLength;
  unsigned char state[256];
  unsigned char x, y;
};
