// Per-object RC4 decryption of strings and streams of files encrypted by the
// standard security handler: the object key is derived from the file key,
// the object number and the generation. Also holds the derivation of the
// file key from the owner or user password.
#pragma once

class ByteString;

class StreamDecryptor {
 public:
  // fileKey holds keyLength bytes (1 to 16; other lengths are clamped).
  StreamDecryptor(const unsigned char* fileKey, int keyLength, int objNum, int objGen);
  StreamDecryptor(const StreamDecryptor&) = delete;
  StreamDecryptor& operator=(const StreamDecryptor&) = delete;

  // Restarts the key stream at its first byte.
  void reset();
  unsigned char decryptByte(unsigned char c);
  // Decrypts n bytes in place, continuing the key stream.
  void decryptBytes(unsigned char* data, int n);

  // Fills fileKey (16 bytes of room) and gives true when the owner password
  // or the user password opens the file; an absent password counts as the
  // empty one. ownerPasswordOk tells which of the two matched. ownerKey and
  // userKey are the 32-byte "O" and "U" values; fileId may be empty.
  static bool deriveFileKey(int version, int revision, int keyLength, const ByteString* ownerKey,
                            const ByteString* userKey, int permissions, const ByteString* fileId,
                            const ByteString* ownerPassword, const ByteString* userPassword, unsigned char* fileKey,
                            bool encryptMetadata, bool* ownerPasswordOk);

  // True when the user password (absent: the empty password) matches "U";
  // fileKey receives the key derived from it, meaningful only then.
  static bool checkUserKey(int version, int revision, int keyLength, const ByteString* ownerKey,
                           const ByteString* userKey, int permissions, const ByteString* fileId,
                           const ByteString* userPassword, unsigned char* fileKey, bool encryptMetadata);

 private:
  int objectKeyLength;
  // Room for 16 bytes of file key and 5 of object number and generation,
  // later overwritten by their digest.
  unsigned char objectKey[21];
  unsigned char state[256];
  unsigned char x, y;
};
