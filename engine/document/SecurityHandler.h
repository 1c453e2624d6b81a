// Security handlers: unlock an encrypted document with its passwords and
// give the file key that the cross-reference table then uses to decrypt the
// strings and streams of every object.
//
// The only handler is the standard one with RC4 (versions 1 and 2,
// revisions 2 and 3, and version 4 with an RC4 crypt filter). It needs only
// the encryption dictionary and the trailer (for the first element of "ID"),
// so it can run before the document's catalog is read:
//
//   SecurityHandler* h = SecurityHandler::create(encryptDict, trailerDict);
//   if (!h) -> the document cannot be opened (error code 4)
//   ok = h->checkPasswords(ownerPw, userPw);   // either may be null
//   if (ok) copy h->fileKey(), fileKeyLength(), encryptionVersion(),
//           permissionFlags(), ownerPasswordOk(), encryptMetadata()
//   delete h;
#pragma once

class ByteString;
class PdfDict;

// A set of passwords to try; each handler has its own kind.
class SecurityCredentials {
 public:
  virtual ~SecurityCredentials() {}
};

class SecurityHandler {
 public:
  virtual ~SecurityHandler() {}
  SecurityHandler(const SecurityHandler&) = delete;
  SecurityHandler& operator=(const SecurityHandler&) = delete;

  // The handler that the encryption dictionary names, or none (reported)
  // when it names no handler this system has. The trailer may be null; the
  // caller owns the result.
  static SecurityHandler* create(PdfDict* encryptDict, PdfDict* trailerDict);

  // True when the encryption dictionary asks for AES, which no handler
  // here decrypts: version 5 or revision 5 and up (AES-256), or a crypt
  // filter of "StmF" or "StrF" with the method "AESV2" or "AESV3". Lets a
  // caller tell such a file from one whose password is wrong. Reports
  // nothing.
  static bool usesAes(PdfDict* encryptDict);

  // Tries the given passwords (either may be null); true when access is
  // granted, after which the getters below are valid. Reports "Incorrect
  // password" otherwise. Passwords never appear in any message.
  bool checkPasswords(const ByteString* ownerPassword, const ByteString* userPassword);

  virtual SecurityCredentials* makeCredentials(const ByteString* ownerPassword, const ByteString* userPassword) = 0;
  // Further passwords to try, or none.
  virtual SecurityCredentials* requestCredentials() = 0;
  virtual void freeCredentials(SecurityCredentials* credentials) = 0;
  virtual bool grantAccess(SecurityCredentials* credentials) = 0;
  virtual int permissionFlags() const = 0;
  virtual bool ownerPasswordOk() const = 0;
  virtual const unsigned char* fileKey() const = 0;
  virtual int fileKeyLength() const = 0;
  virtual int encryptionVersion() const = 0;
  // False when the file leaves its Metadata streams unencrypted.
  virtual bool encryptMetadata() const = 0;

 protected:
  SecurityHandler() {}
};

class StandardCredentials : public SecurityCredentials {
 public:
  StandardCredentials(const ByteString* ownerPassword, const ByteString* userPassword);
  ~StandardCredentials() override;

  ByteString* ownerPassword;  // owned copies, or none
  ByteString* userPassword;
};

class StandardSecurityHandler : public SecurityHandler {
 public:
  StandardSecurityHandler(PdfDict* encryptDict, PdfDict* trailerDict);
  ~StandardSecurityHandler() override;

  SecurityCredentials* makeCredentials(const ByteString* ownerPassword, const ByteString* userPassword) override;
  SecurityCredentials* requestCredentials() override { return nullptr; }
  void freeCredentials(SecurityCredentials* credentials) override { delete credentials; }
  bool grantAccess(SecurityCredentials* credentials) override;
  int permissionFlags() const override { return permissions; }
  bool ownerPasswordOk() const override { return ownerPwOk; }
  const unsigned char* fileKey() const override { return key; }
  int fileKeyLength() const override { return keyLength; }
  int encryptionVersion() const override { return version; }
  bool encryptMetadata() const override { return metadataEncrypted; }

  // The revision used for the key derivation (3 for a version-4 file with
  // an RC4 crypt filter).
  int encryptionRevision() const { return revision; }
  // True when the dictionary was complete and of a supported kind.
  bool isOk() const { return ok; }

 private:
  int permissions;
  bool ownerPwOk;
  unsigned char key[16];
  int keyLength;
  int version;
  int revision;
  bool metadataEncrypted;
  ByteString* ownerKey;
  ByteString* userKey;
  ByteString* fileId;
  bool ok;
};
