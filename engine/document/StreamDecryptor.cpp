/*
 * Implements the RC4 key work of the standard security handler: checking a user or owner password
 * against the owner and user keys to derive the file key, and turning that key into a per-object
 * key whose keystream decrypts one object's bytes. checkUserKey() and deriveFileKey() both end in
 * checkUserPassword(), which writes a 16-byte MD5 result into the caller's fileKey whether or not
 * the check succeeds. A StreamDecryptor keeps its RC4 state between calls, so bytes must be fed in
 * order from the object's first byte, with reset() rewinding to it.
 */
#include "document/StreamDecryptor.h"

#include <cstring>

#include "document/ByteString.h"
#include "document/Crypto.h"

namespace {

// The padding string that the standard security handler appends to
// passwords shorter than 32 bytes. It is part of the file format, not a
// secret.
const unsigned char kPasswordPad[32] = {0x28, 0xbf, 0x4e, 0x5e, 0x4e, 0x75, 0x8a, 0x41, 0x64, 0x00, 0x4e,
                                        0x56, 0xff, 0xfa, 0x01, 0x08, 0x2e, 0x2e, 0x00, 0xb6, 0xd0, 0x68,
                                        0x3e, 0x80, 0x2f, 0x0c, 0xa9, 0xfe, 0x64, 0x53, 0x69, 0x7a};

// Lengths are in bytes and kept within 1..16, the size of the MD5 digest the key comes from: 0
// becomes 1, 20 becomes 16.
int clampKeyLength(int keyLength) {
  if (keyLength < 1) return 1;
  if (keyLength > 16) return 16;
  return keyLength;
}

// The password brought to 32 bytes: cut, or followed by the start of the pad.
void padPassword(const unsigned char* password, int length, unsigned char* out) {
  // A null password or negative length counts as empty and gives the pad alone; a 5-byte password
  // keeps its 5 bytes followed by the pad's first 27.
  if (!password || length < 0) length = 0;
  if (length > 32) length = 32;
  if (length > 0) std::memcpy(out, password, static_cast<size_t>(length));
  std::memcpy(out + length, kPasswordPad, static_cast<size_t>(32 - length));
}

// A null ByteString reads as no bytes of length 0, so absent passwords or IDs pass straight
// through.
const unsigned char* bytesOf(const ByteString* s) {
  return s ? reinterpret_cast<const unsigned char*>(s->cString()) : nullptr;
}
int lengthOf(const ByteString* s) { return s ? s->length() : 0; }

// The user-password check on a password given as raw bytes.
bool checkUserPassword(int revision, int keyLength, const unsigned char* ownerKey, const unsigned char* userKey,
                       int permissions, const unsigned char* fileId, int fileIdLength, const unsigned char* password,
                       int passwordLength, unsigned char* fileKey, bool encryptMetadata) {
  unsigned char padded[32];
  padPassword(password, passwordLength, padded);
  unsigned char perms[4];
  // Permissions go in as four little-endian bytes: -4 (0xfffffffc) gives fc ff ff ff.
  for (int k = 0; k < 4; ++k) perms[k] = static_cast<unsigned char>(static_cast<unsigned int>(permissions) >> (8 * k));

  // MD5 over padded password, owner key, permissions and file ID, plus four 0xff bytes when
  // metadata stays unencrypted; only the first keyLength bytes act as the key.
  Md5Context ctx;
  md5Start(&ctx);
  md5Add(&ctx, padded, 32);
  md5Add(&ctx, ownerKey, 32);
  md5Add(&ctx, perms, 4);
  md5Add(&ctx, fileId, fileIdLength);
  if (!encryptMetadata) {
    static const unsigned char kNoMetadata[4] = {0xff, 0xff, 0xff, 0xff};
    md5Add(&ctx, kNoMetadata, 4);
  }
  md5Finish(&ctx, fileKey);

  // Stays false for any revision other than 2 and 3.
  bool ok = false;
  // Revision 2: decrypting the user key with the file key must give the pad itself.
  if (revision == 2) {
    unsigned char test[32];
    std::memcpy(test, userKey, 32);
    rc4Crypt(fileKey, keyLength, test, 32);
    ok = std::memcmp(test, kPasswordPad, 32) == 0;
  } else if (revision == 3) {
    for (int k = 0; k < 50; ++k) md5Digest(fileKey, keyLength, fileKey);
    unsigned char test[32];
    std::memcpy(test, userKey, 32);
    unsigned char roundKey[16];
    for (int i = 19; i >= 0; --i) {
      for (int k = 0; k < keyLength; ++k) roundKey[k] = static_cast<unsigned char>(fileKey[k] ^ i);
      rc4Crypt(roundKey, keyLength, test, 32);
    }
    unsigned char expected[16];
    md5Start(&ctx);
    md5Add(&ctx, kPasswordPad, 32);
    md5Add(&ctx, fileId, fileIdLength);
    md5Finish(&ctx, expected);
    ok = std::memcmp(test, expected, 16) == 0;
  }
  return ok;
}

}  // namespace

// The object key is MD5 of the file key, the low three bytes of the object number and the low two
// of the generation, cut to keyLength + 5 bytes but at most 16: a 5-byte file key gives 10, a
// 16-byte one 16. Here keyLength is clamped to 0..16.
StreamDecryptor::StreamDecryptor(const unsigned char* fileKey, int keyLength, int objNum, int objGen) : x(0), y(0) {
  if (keyLength < 0) keyLength = 0;
  if (keyLength > 16) keyLength = 16;
  if (keyLength > 0) std::memcpy(objectKey, fileKey, static_cast<size_t>(keyLength));
  unsigned int num = static_cast<unsigned int>(objNum);
  unsigned int gen = static_cast<unsigned int>(objGen);
  objectKey[keyLength] = static_cast<unsigned char>(num);
  objectKey[keyLength + 1] = static_cast<unsigned char>(num >> 8);
  objectKey[keyLength + 2] = static_cast<unsigned char>(num >> 16);
  objectKey[keyLength + 3] = static_cast<unsigned char>(gen);
  objectKey[keyLength + 4] = static_cast<unsigned char>(gen >> 8);
  md5Digest(objectKey, keyLength + 5, objectKey);
  objectKeyLength = keyLength + 5 < 16 ? keyLength + 5 : 16;
  rc4SetKey(objectKey, objectKeyLength, state);
}

// Rebuilds the RC4 state from the kept object key, so the keystream restarts at the object's first
// byte.
void StreamDecryptor::reset() {
  x = y = 0;
  rc4SetKey(objectKey, objectKeyLength, state);
}

unsigned char StreamDecryptor::decryptByte(unsigned char c) {
  return static_cast<unsigned char>(c ^ rc4NextByte(state, &x, &y));
}

// Continues the same keystream as decryptByte(), so the two can be mixed while bytes come in
// order.
void StreamDecryptor::decryptBytes(unsigned char* data, int n) {
  for (int k = 0; k < n; ++k) data[k] ^= rc4NextByte(state, &x, &y);
}

bool StreamDecryptor::checkUserKey(int version, int revision, int keyLength, const ByteString* ownerKey,
                                   const ByteString* userKey, int permissions, const ByteString* fileId,
                                   const ByteString* userPassword, unsigned char* fileKey, bool encryptMetadata) {
  // Keys shorter than 32 bytes fail before fileKey is written.
  if (lengthOf(ownerKey) < 32 || lengthOf(userKey) < 32) return false;
  return checkUserPassword(revision, clampKeyLength(keyLength), bytesOf(ownerKey), bytesOf(userKey), permissions,
                           bytesOf(fileId), lengthOf(fileId), bytesOf(userPassword), lengthOf(userPassword), fileKey,
                           encryptMetadata);
}

bool StreamDecryptor::deriveFileKey(int version, int revision, int keyLength, const ByteString* ownerKey,
                                    const ByteString* userKey, int permissions, const ByteString* fileId,
                                    const ByteString* ownerPassword, const ByteString* userPassword,
                                    unsigned char* fileKey, bool encryptMetadata, bool* ownerPasswordOk) {
  *ownerPasswordOk = false;
  // ownerPasswordOk is already false when short keys fail here.
  if (lengthOf(ownerKey) < 32 || lengthOf(userKey) < 32) return false;
  keyLength = clampKeyLength(keyLength);
  if (ownerPassword) {
    // Recover the user password that the owner password encrypted into "O",
    // then check it as a user password.
    unsigned char digest[16];
    unsigned char padded[32];
    padPassword(bytesOf(ownerPassword), lengthOf(ownerPassword), padded);
    md5Digest(padded, 32, digest);
    // Revision 3 rehashes the digest 50 more times.
    if (revision == 3) {
      for (int k = 0; k < 50; ++k) md5Digest(digest, 16, digest);
    }
    unsigned char candidate[32];
    std::memcpy(candidate, bytesOf(ownerKey), 32);
    // Revision 2 decrypts the owner key once with the digest; other revisions take 20 passes keyed
    // with the digest XORed with 19 down to 0.
    if (revision == 2) {
      rc4Crypt(digest, keyLength, candidate, 32);
    } else {
      unsigned char roundKey[16];
      for (int i = 19; i >= 0; --i) {
        for (int k = 0; k < keyLength; ++k) roundKey[k] = static_cast<unsigned char>(digest[k] ^ i);
        rc4Crypt(roundKey, keyLength, candidate, 32);
      }
    }
    // The recovered candidate is 32 bytes, so padPassword copies it whole with no pad.
    bool ok = checkUserPassword(revision, keyLength, bytesOf(ownerKey), bytesOf(userKey), permissions, bytesOf(fileId),
                                lengthOf(fileId), candidate, 32, fileKey, encryptMetadata);
    if (ok) {
      *ownerPasswordOk = true;
      return true;
    }
  }
  // An absent or failing owner password falls back to the user password, so the file still opens,
  // with ownerPasswordOk false.
  return checkUserPassword(revision, keyLength, bytesOf(ownerKey), bytesOf(userKey), permissions, bytesOf(fileId),
                           lengthOf(fileId), bytesOf(userPassword), lengthOf(userPassword), fileKey, encryptMetadata);
}
