/*
 * Chooses a security handler from the Filter of an encryption dictionary and checks passwords
 * against it; Standard is the only filter that yields one. The Standard handler reads V, R,
 * Length, O, U and P, plus the first ID string of the trailer, and accepts only RC4 setups of
 * version 1 or 2 with revision 2 or 3. checkPasswords tries the given passwords and then up to
 * three requested ones through grantAccess, which hands the stored values to
 * StreamDecryptor::deriveFileKey to fill the file key.
 */
#include "document/SecurityHandler.h"

#include <cstring>
#include <initializer_list>

#include "document/ByteString.h"
#include "document/ErrorReport.h"
#include "document/PdfObject.h"
#include "document/StreamDecryptor.h"

namespace {

// "P" as a 32-bit pattern. Some writers store the flags unsigned
// (4294967292 for -4), which does not fit an integer object; such a value
// is taken when it is a whole number of the 32-bit range.
bool readPermissions(PdfObject* p, int* out) {
  if (p->isInt()) {
    *out = p->getInt();
    return true;
  }
  if (p->isReal()) {
    double v = p->getReal();
    // The range accepts both the signed and the unsigned 32-bit spelling, and the equality test
    // rejects any value with a fraction.
    if (v >= -2147483648.0 && v <= 4294967295.0 && v == static_cast<double>(static_cast<long long>(v))) {
      *out = static_cast<int>(static_cast<unsigned int>(static_cast<long long>(v)));
      return true;
    }
  }
  return false;
}

// A crypt filter's "Length": in bits when 40 or more (as the format
// defines it), in bytes below that (as some writers store it).
int cryptFilterKeyLength(int length) { return length >= 40 ? length / 8 : length; }

}  // namespace

// ---------------------------------------------------------------------------

SecurityHandler* SecurityHandler::create(PdfDict* encryptDict, PdfDict* trailerDict) {
  if (!encryptDict) {
    reportError(-1, "Missing or invalid 'Filter' entry in encryption dictionary");
    return nullptr;
  }
  PdfObject filter;
  encryptDict->lookup("Filter", &filter);
  SecurityHandler* handler = nullptr;
  // A name other than Standard and a Filter that is no name both report an error and give a null
  // handler.
  if (filter.isName("Standard")) {
    handler = new StandardSecurityHandler(encryptDict, trailerDict);
  } else if (filter.isName()) {
    reportError(-1, "Couldn't find the '%s' security handler", filter.getName());
  } else {
    reportError(-1, "Missing or invalid 'Filter' entry in encryption dictionary");
  }
  filter.release();
  return handler;
}

bool SecurityHandler::usesAes(PdfDict* encryptDict) {
  if (!encryptDict) return false;
  bool aes = false;
  PdfObject v, r;
  encryptDict->lookup("V", &v);
  encryptDict->lookup("R", &r);
  // V or R of 5 or more means AES without looking at the crypt filters.
  if ((v.isInt() && v.getInt() >= 5) || (r.isInt() && r.getInt() >= 5)) aes = true;
  v.release();
  r.release();
  PdfObject cf;
  encryptDict->lookup("CF", &cf);
  // Checks StmF and then StrF, stopping once one names an AESV2 or AESV3 filter, so either one is
  // enough; without a CF dictionary the answer rests on V and R alone.
  for (const char* key : {"StmF", "StrF"}) {
    if (aes || !cf.isDict()) break;
    PdfObject name;
    encryptDict->lookup(key, &name);
    if (name.isName()) {
      PdfObject filter;
      cf.dictLookup(name.getName(), &filter);
      if (filter.isDict()) {
        PdfObject method;
        filter.dictLookup("CFM", &method);
        aes = method.isName("AESV2") || method.isName("AESV3");
        method.release();
      }
      filter.release();
    }
    name.release();
  }
  cf.release();
  return aes;
}

bool SecurityHandler::checkPasswords(const ByteString* ownerPassword, const ByteString* userPassword) {
  SecurityCredentials* credentials = nullptr;
  // With neither password given, grantAccess runs with null credentials, so a file whose user
  // password is empty can open without asking.
  if (ownerPassword || userPassword) credentials = makeCredentials(ownerPassword, userPassword);
  bool granted = grantAccess(credentials);
  if (credentials) freeCredentials(credentials);
  // A null from requestCredentials stops asking before the three tries run out.
  for (int tries = 0; !granted && tries < 3; ++tries) {
    credentials = requestCredentials();
    if (!credentials) break;
    granted = grantAccess(credentials);
    freeCredentials(credentials);
  }
  if (!granted) reportError(-1, "Incorrect password");
  return granted;
}

// ---------------------------------------------------------------------------

StandardCredentials::StandardCredentials(const ByteString* ownerPasswordA, const ByteString* userPasswordA)
    : ownerPassword(ownerPasswordA ? ownerPasswordA->clone() : nullptr),
      userPassword(userPasswordA ? userPasswordA->clone() : nullptr) {}

StandardCredentials::~StandardCredentials() {
  delete ownerPassword;
  delete userPassword;
}

// ---------------------------------------------------------------------------

StandardSecurityHandler::StandardSecurityHandler(PdfDict* encryptDict, PdfDict* trailerDict)
    : permissions(0),
      ownerPwOk(false),
      keyLength(5),
      version(0),
      revision(0),
      metadataEncrypted(true),
      ownerKey(nullptr),
      userKey(nullptr),
      fileId(nullptr),
      ok(false) {
  std::memset(key, 0, sizeof key);
  PdfObject vObj, rObj, lengthObj, oObj, uObj, pObj, idObj;
  encryptDict->lookup("V", &vObj);
  encryptDict->lookup("R", &rObj);
  encryptDict->lookup("Length", &lengthObj);
  encryptDict->lookup("O", &oObj);
  encryptDict->lookup("U", &uObj);
  encryptDict->lookup("P", &pObj);
  if (trailerDict) {
    trailerDict->lookup("ID", &idObj);
  } else {
    idObj.makeNull();
  }

  int perms = 0;
  // O and U must each be 32-byte strings; any failed check leaves ok false, so grantAccess then
  // refuses every password.
  if (!vObj.isInt() || !rObj.isInt() || !oObj.isString() || oObj.getString()->length() != 32 || !uObj.isString() ||
      uObj.getString()->length() != 32 || !readPermissions(&pObj, &perms)) {
    reportError(-1, "Weird encryption info");
  } else {
    version = vObj.getInt();
    revision = rObj.getInt();
    // Length is in bits: 128 gives 16 key bytes, while revision 2 always uses 5 bytes.
    if (revision == 2 || !lengthObj.isInt()) {
      keyLength = 5;
    } else {
      keyLength = lengthObj.getInt() / 8;
    }

    // A version 4 file with one V2 filter for both streams and strings is treated as version 2,
    // revision 3; any other version 4 setup stays 4/4 and is reported as unsupported below.
    if (version == 4 && revision == 4) {
      // Version 4 is understood only with one RC4 ("V2") crypt filter used
      // for both strings and streams.
      PdfObject cf, stmF, strF;
      encryptDict->lookup("CF", &cf);
      encryptDict->lookup("StmF", &stmF);
      encryptDict->lookup("StrF", &strF);
      if (cf.isDict() && stmF.isName() && strF.isName() && std::strcmp(stmF.getName(), strF.getName()) == 0) {
        PdfObject filter;
        cf.dictLookup(stmF.getName(), &filter);
        if (filter.isDict()) {
          PdfObject cfm;
          filter.dictLookup("CFM", &cfm);
          if (cfm.isName("V2")) {
            version = 2;
            revision = 3;
            PdfObject cfLength;
            filter.dictLookup("Length", &cfLength);
            if (cfLength.isInt()) keyLength = cryptFilterKeyLength(cfLength.getInt());
            cfLength.release();
          }
          cfm.release();
        }
        filter.release();
      }
      cf.release();
      stmF.release();
      strF.release();
      PdfObject encryptMeta;
      encryptDict->lookup("EncryptMetadata", &encryptMeta);
      if (encryptMeta.isBool()) metadataEncrypted = encryptMeta.getBool();
      encryptMeta.release();
    }

    permissions = perms;
    ownerKey = oObj.getString()->clone();
    userKey = uObj.getString()->clone();

    if ((version == 1 || version == 2) && (revision == 2 || revision == 3)) {
      PdfObject first;
      if (idObj.isArray()) {
        idObj.arrayGet(0, &first);
      } else {
        first.makeNull();
      }
      // Without a first ID string the file ID is an empty string.
      fileId = first.isString() ? first.getString()->clone() : new ByteString();
      first.release();
      // A Length of 7 bits gives 7 / 8 = 0 key bytes, which is refused here.
      if (keyLength < 1) {
        // RC4 needs at least one key byte; a "Length" below 8 bits cannot
        // describe a real file.
        reportError(-1, "Weird encryption info");
      } else {
        ok = true;
      }
    } else {
      reportError(-1, "Unsupported version/revision (%d/%d) of Standard security handler", version, revision);
    }
    // Longer keys are cut to 16 bytes, e.g. a Length of 256 gives 32 and then 16; the clamp comes
    // after ok is set.
    if (keyLength > 16) keyLength = 16;
  }

  vObj.release();
  rObj.release();
  lengthObj.release();
  oObj.release();
  uObj.release();
  pObj.release();
  idObj.release();
}

StandardSecurityHandler::~StandardSecurityHandler() {
  delete ownerKey;
  delete userKey;
  delete fileId;
}

SecurityCredentials* StandardSecurityHandler::makeCredentials(const ByteString* ownerPassword,
                                                              const ByteString* userPassword) {
  return new StandardCredentials(ownerPassword, userPassword);
}

bool StandardSecurityHandler::grantAccess(SecurityCredentials* credentials) {
  if (!ok) return false;
  const ByteString* ownerPassword = nullptr;
  const ByteString* userPassword = nullptr;
  if (credentials) {
    // The cast holds only for credentials made by this handler's makeCredentials.
    StandardCredentials* standard = static_cast<StandardCredentials*>(credentials);
    ownerPassword = standard->ownerPassword;
    userPassword = standard->userPassword;
  }
  // Fills key and sets ownerPwOk, which records whether the owner password matched.
  return StreamDecryptor::deriveFileKey(version, revision, keyLength, ownerKey, userKey, permissions, fileId,
                                        ownerPassword, userPassword, key, metadataEncrypted, &ownerPwOk);
}
