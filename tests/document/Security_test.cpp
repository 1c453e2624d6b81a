// The standard security handler, the per-object RC4 decryptor and the MD5
// and RC4 routines under them. File keys and decrypted data are checked
// against files that qpdf encrypted (tests/scripts/make_security_fixtures.py).
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "DecoderTestSupport.h"
#include "TestText.h"
#include "document/ByteString.h"
#include "document/Crypto.h"
#include "document/FlateStream.h"
#include "document/Memory.h"
#include "document/PdfObject.h"
#include "document/SecurityHandler.h"
#include "document/Stream.h"
#include "document/StreamDecryptor.h"

namespace {

std::string hex(const unsigned char* p, int n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

std::string unhex(const std::string& h) {
  std::string s;
  for (size_t i = 0; i + 1 < h.size(); i += 2) s += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  return s;
}

std::string keyOf(const SecurityHandler* h) {
  return std::string(reinterpret_cast<const char*>(h->fileKey()), static_cast<size_t>(h->fileKeyLength()));
}

// Owns a PdfObject for the length of a test.
struct OwnedObject {
  PdfObject o;
  OwnedObject() { o.makeNone(); }
  ~OwnedObject() { o.release(); }
  OwnedObject(const OwnedObject&) = delete;
  OwnedObject& operator=(const OwnedObject&) = delete;
  PdfDict* dict() { return o.isDict() ? o.getDict() : nullptr; }
};

PdfObject dictObj() {
  PdfObject o;
  return *o.makeDict(nullptr);
}
PdfObject intObj(int i) {
  PdfObject o;
  return *o.makeInt(i);
}
PdfObject realObj(double r) {
  PdfObject o;
  return *o.makeReal(r);
}
PdfObject boolObj(bool b) {
  PdfObject o;
  return *o.makeBool(b);
}
PdfObject nameObj(const char* n) {
  PdfObject o;
  return *o.makeName(n);
}
PdfObject strObj(const std::string& s) {
  PdfObject o;
  return *o.makeString(new ByteString(s.data(), static_cast<int>(s.size())));
}
PdfObject noneObj() {
  PdfObject o;
  return *o.makeNone();
}

// Sets key in the dictionary object d to v (takes v over); a none value
// removes the key.
void setKey(PdfObject* d, const char* key, PdfObject v) {
  PdfObject copy = dictObj();
  for (int i = 0; i < d->getDict()->count(); ++i) {
    if (std::strcmp(d->getDict()->keyAt(i), key) == 0) continue;
    PdfObject raw;
    d->getDict()->rawValueAt(i, &raw);
    copy.getDict()->add(duplicateCString(d->getDict()->keyAt(i)), &raw);
  }
  if (!v.isNone()) copy.getDict()->add(duplicateCString(key), &v);
  d->release();
  *d = copy;
}

// Sets a value at a dotted path ("CF.StdCF.CFM"), making the dictionaries
// on the way.
void setPath(PdfObject* dict, const std::string& path, PdfObject value) {
  size_t dot = path.find('.');
  if (dot == std::string::npos) {
    setKey(dict, path.c_str(), value);
    return;
  }
  std::string head = path.substr(0, dot);
  PdfObject sub;
  dict->getDict()->lookupRaw(head.c_str(), &sub);
  if (!sub.isDict()) {
    sub.release();
    sub = dictObj();
  }
  setPath(&sub, path.substr(dot + 1), value);
  setKey(dict, head.c_str(), sub);
}

PdfObject idArray(PdfObject first) {
  PdfObject id;
  id.makeArray(nullptr);
  PdfObject second = strObj(std::string(16, 'x'));
  id.getArray()->add(&first);
  id.getArray()->add(&second);
  return id;
}

// One fixture: the lines "key type value" of a .txt file beside its PDF.
struct SecurityFixture {
  std::map<std::string, std::pair<std::string, std::string>> values;

  std::string bytes(const std::string& key) const { return unhex(values.at(key).second); }
  int integer(const std::string& key) const { return std::stoi(values.at(key).second); }
  bool has(const std::string& key) const { return values.count(key) != 0; }

  static SecurityFixture load(const std::string& name) {
    SecurityFixture f;
    std::ifstream in(std::string(TEST_DATA_DIR) + "/security/" + name + ".txt");
    EXPECT_TRUE(in.good()) << name;
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream ls(line);
      std::string key, type, value;
      ls >> key >> type >> value;
      f.values[key] = {type, value};
    }
    return f;
  }

  // The Encrypt and trailer dictionaries as the file has them.
  void build(OwnedObject* encrypt, OwnedObject* trailer) const {
    encrypt->o = dictObj();
    trailer->o = dictObj();
    for (const auto& kv : values) {
      const std::string& key = kv.first;
      if (key.compare(0, 8, "encrypt.") != 0) continue;
      const std::string& t = kv.second.first;
      const std::string& v = kv.second.second;
      PdfObject value;
      if (t == "int") {
        value = intObj(std::stoi(v));
      } else if (t == "bool") {
        value = boolObj(v == "true");
      } else if (t == "name") {
        value = nameObj(v.c_str());
      } else {
        value = strObj(unhex(v));
      }
      setPath(&encrypt->o, key.substr(8), value);
    }
    setKey(&trailer->o, "ID", idArray(strObj(bytes("trailer.ID0"))));
  }
};

ByteString bs(const std::string& s) { return ByteString(s.data(), static_cast<int>(s.size())); }

const char* const kFixtures[] = {"rc4-40-v1r2", "rc4-128-v2r3", "rc4-128-v4", "rc4-128-v4-clear-metadata",
                                 "rc4-128-v2r3-empty-user"};

}  // namespace

// ---------------------------------------------------------------------------
// MD5 and RC4 against their published vectors.

TEST(Md5, Rfc1321Vectors) {
  const struct {
    const char* message;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) {
    unsigned char digest[16];
    md5Digest(reinterpret_cast<const unsigned char*>(c.message), static_cast<int>(std::strlen(c.message)), digest);
    EXPECT_EQ(hex(digest, 16), c.digest) << '"' << c.message << '"';
  }
}

TEST(Md5, PiecesAndInPlaceGiveTheSameDigest) {
  // Lengths around the 56- and 64-byte padding boundaries, hashed whole, in
  // uneven pieces, and in place.
  for (int n : {55, 56, 57, 63, 64, 65, 119, 120, 1000}) {
    std::vector<unsigned char> msg(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) msg[static_cast<size_t>(i)] = static_cast<unsigned char>(i * 7 + 3);
    unsigned char whole[16], pieces[16];
    md5Digest(msg.data(), n, whole);
    Md5Context ctx;
    md5Start(&ctx);
    for (int at = 0, step = 1; at < n; at += step, step = step * 2 + 1) {
      md5Add(&ctx, msg.data() + at, step < n - at ? step : n - at);
    }
    md5Finish(&ctx, pieces);
    EXPECT_EQ(hex(whole, 16), hex(pieces, 16)) << n;
    md5Digest(msg.data(), n, msg.data());
    EXPECT_EQ(hex(whole, 16), hex(msg.data(), 16)) << n;
  }
  // MD5 of 1000 bytes 'a', as Python's hashlib gives it.
  std::string a(1000, 'a');
  unsigned char d[16];
  md5Digest(reinterpret_cast<const unsigned char*>(a.data()), 1000, d);
  EXPECT_EQ(hex(d, 16), "cabe45dcc9ae5b66ba86600cca6b8ba8");
}

TEST(Rc4, KnownVectors) {
  const struct {
    const char* key;
    const char* plain;
    const char* cipher;
  } cases[] = {
      {"Key", "Plaintext", "bbf316e8d940af0ad3"},
      {"Wiki", "pedia", "1021bf0420"},
      {"Secret", "Attack at dawn", "45a01f645fc35b383552544b9bf5"},
  };
  for (const auto& c : cases) {
    std::string data = c.plain;
    rc4Crypt(reinterpret_cast<const unsigned char*>(c.key), static_cast<int>(std::strlen(c.key)),
             reinterpret_cast<unsigned char*>(&data[0]), static_cast<int>(data.size()));
    EXPECT_EQ(hex(reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size())), c.cipher);
  }
}

// ---------------------------------------------------------------------------
// File keys and decryption against qpdf.

class QpdfEncrypted : public testing::TestWithParam<const char*> {};

TEST_P(QpdfEncrypted, PasswordsGiveQpdfsFileKey) {
  SecurityFixture f = SecurityFixture::load(GetParam());
  OwnedObject encrypt, trailer;
  f.build(&encrypt, &trailer);
  std::string key = f.bytes("key");
  std::string user = f.bytes("user.password");
  std::string owner = f.bytes("owner.password");
  ByteString userPw = bs(user);
  ByteString ownerPw = bs(owner);
  ByteString wrongPw("not-the-password");
  // Only the first 32 bytes of a password count: the owner password padded
  // to 32 bytes with the format's pad, then followed by anything.
  ByteString longOwnerPw = bs(
      owner + unhex("28bf4e5e4e758a4164004e56fffa01082e2e00b6d0683e802f0ca9fe6453697a").substr(0, 32 - owner.size()) +
      "trailing bytes that are never used");

  struct Try {
    const ByteString* owner;
    const ByteString* user;
    bool opens;
    bool asOwner;
  };
  bool emptyUser = user.empty();
  const Try tries[] =
      {
          {&ownerPw, nullptr, true, true},       {nullptr, &userPw, true, false},
          {&ownerPw, &userPw, true, true},       {&longOwnerPw, nullptr, true, true},
          {&wrongPw, &userPw, true, false},  // a wrong owner password does not block the user's
          {&wrongPw, nullptr, emptyUser, false}, {nullptr, &wrongPw, false, false},
          {nullptr, nullptr, emptyUser, false},
      };
  for (const Try& t : tries) {
    SecurityHandler* h = SecurityHandler::create(encrypt.dict(), trailer.dict());
    ASSERT_NE(h, nullptr);
    bool opened = false;
    std::string err = decodertest::captureErrors([&] { opened = h->checkPasswords(t.owner, t.user); });
    SCOPED_TRACE(std::string(t.owner ? t.owner->cString() : "-") + " / " + (t.user ? t.user->cString() : "-"));
    EXPECT_EQ(opened, t.opens);
    if (opened) {
      EXPECT_EQ(h->ownerPasswordOk(), t.asOwner);
      EXPECT_EQ(hex(reinterpret_cast<const unsigned char*>(keyOf(h).data()), h->fileKeyLength()),
                hex(reinterpret_cast<const unsigned char*>(key.data()), static_cast<int>(key.size())));
      EXPECT_EQ(h->encryptionVersion(), key.size() == 5 ? 1 : 2);
      EXPECT_EQ(h->permissionFlags(), f.integer("encrypt.P"));
      EXPECT_EQ(h->encryptMetadata(), !f.has("encrypt.EncryptMetadata"));
      EXPECT_EQ(err, "");
    } else {
      EXPECT_EQ(err, "Error: Incorrect password\n");
    }
    // No password, right or wrong, ever appears in a message.
    EXPECT_EQ(err.find("-pw"), std::string::npos);
    EXPECT_EQ(err.find("not-the-password"), std::string::npos);
    delete h;
  }
}

TEST_P(QpdfEncrypted, ObjectsDecryptAsQpdfDecryptsThem) {
  SecurityFixture f = SecurityFixture::load(GetParam());
  std::string key = f.bytes("key");
  const unsigned char* k = reinterpret_cast<const unsigned char*>(key.data());
  int keyLength = static_cast<int>(key.size());

  // A string, decrypted with its own fresh key stream.
  std::string title = f.bytes("title.encrypted");
  StreamDecryptor d(k, keyLength, f.integer("title.num"), f.integer("title.gen"));
  std::string plain;
  for (char c : title) plain += static_cast<char>(d.decryptByte(static_cast<unsigned char>(c)));
  EXPECT_EQ(plain, f.bytes("title.decrypted"));

  // The content stream: decrypted in memory, then inflated; a second pass
  // after a reset gives the same bytes.
  std::string raw = f.bytes("stream.encrypted");
  PdfObject none;
  none.makeNull();
  MemStream* mem = new MemStream(raw.data(), 0, static_cast<int>(raw.size()), &none);
  mem->enableDecryption(k, keyLength, f.integer("stream.num"), f.integer("stream.gen"));
  FlateStream flate(mem, 1, 1, 1, 8);
  for (int pass = 0; pass < 2; ++pass) {
    mem->reset();
    std::string decrypted;
    for (int c; (c = mem->readChar()) >= 0;) decrypted += static_cast<char>(c);
    EXPECT_EQ(decrypted, f.bytes("stream.decrypted"));
    flate.reset();
    std::string decoded;
    for (int c; (c = flate.readChar()) >= 0;) decoded += static_cast<char>(c);
    EXPECT_EQ(decoded, f.bytes("stream.decoded"));
  }

  // The same bytes in place, restarted with reset().
  StreamDecryptor s(k, keyLength, f.integer("stream.num"), f.integer("stream.gen"));
  for (int pass = 0; pass < 2; ++pass) {
    s.reset();
    std::string out = raw;
    s.decryptBytes(reinterpret_cast<unsigned char*>(&out[0]), static_cast<int>(out.size()));
    EXPECT_EQ(out, f.bytes("stream.decrypted"));
  }
}

INSTANTIATE_TEST_SUITE_P(Files, QpdfEncrypted, testing::ValuesIn(kFixtures),
                         [](const testing::TestParamInfo<const char*>& info) { return testName(info.param); });

// ---------------------------------------------------------------------------
// Reading the encryption dictionary: the 128-bit revision-3 fixture, changed
// one entry at a time, opened with its user password.

namespace {

PdfObject cryptFilters(const char* cfm, PdfObject length) {
  PdfObject cf = dictObj(), filter = dictObj();
  setKey(&filter, "CFM", nameObj(cfm));
  setKey(&filter, "Length", length);
  setKey(&cf, "StdCF", filter);
  return cf;
}

void toV4(PdfObject* e, const char* cfm, PdfObject length) {
  setKey(e, "V", intObj(4));
  setKey(e, "R", intObj(4));
  setKey(e, "CF", cryptFilters(cfm, length));
  setKey(e, "StmF", nameObj("StdCF"));
  setKey(e, "StrF", nameObj("StdCF"));
}

struct DictCase {
  const char* what;
  std::function<void(PdfObject*)> edit;
  const char* messages;  // standard error of create + checkPasswords
  int keyLength;         // bytes when the user password opens the file; 0: refused
};

const char kWeird[] = "Error: Weird encryption info\nError: Incorrect password\n";
const char kUnsupported44[] =
    "Error: Unsupported version/revision (4/4) of Standard security handler\nError: Incorrect password\n";

const DictCase kDictCases[] = {
    {"as made", [](PdfObject*) {}, "", 16},
    {"no Filter", [](PdfObject* e) { setKey(e, "Filter", noneObj()); },
     "Error: Missing or invalid 'Filter' entry in encryption dictionary\n", 0},
    {"Filter not a name", [](PdfObject* e) { setKey(e, "Filter", intObj(1)); },
     "Error: Missing or invalid 'Filter' entry in encryption dictionary\n", 0},
    {"another handler", [](PdfObject* e) { setKey(e, "Filter", nameObj("Adobe.PubSec")); },
     "Error: Couldn't find the 'Adobe.PubSec' security handler\n", 0},
    {"O of 31 bytes", [](PdfObject* e) { setKey(e, "O", strObj(std::string(31, 'o'))); }, kWeird, 0},
    {"U not a string", [](PdfObject* e) { setKey(e, "U", intObj(0)); }, kWeird, 0},
    {"P a name", [](PdfObject* e) { setKey(e, "P", nameObj("P")); }, kWeird, 0},
    {"R missing", [](PdfObject* e) { setKey(e, "R", noneObj()); }, kWeird, 0},
    {"V 3", [](PdfObject* e) { setKey(e, "V", intObj(3)); },
     "Error: Unsupported version/revision (3/3) of Standard security handler\nError: Incorrect password\n", 0},
    // P written unsigned by some writers: 4294967292 is -4.
    {"P unsigned", [](PdfObject* e) { setKey(e, "P", realObj(4294967292.0)); }, "", 16},
    {"P a fraction", [](PdfObject* e) { setKey(e, "P", realObj(-4.5)); }, kWeird, 0},
    // Cut to 16 bytes: the same key as 128 bits.
    {"Length 200", [](PdfObject* e) { setKey(e, "Length", intObj(200)); }, "", 16},
    // Below one byte RC4 has no key: refused.
    {"Length 4", [](PdfObject* e) { setKey(e, "Length", intObj(4)); }, kWeird, 0},
    {"V4, RC4 filter Length 16 (bytes)", [](PdfObject* e) { toV4(e, "V2", intObj(16)); }, "", 16},
    {"V4, RC4 filter Length 128 (bits)", [](PdfObject* e) { toV4(e, "V2", intObj(128)); }, "", 16},
    {"V4, RC4 filter without Length", [](PdfObject* e) { toV4(e, "V2", noneObj()); }, "", 16},
    {"V4, RC4 filter Length 0", [](PdfObject* e) { toV4(e, "V2", intObj(0)); }, kWeird, 0},
    {"V4, AES filter", [](PdfObject* e) { toV4(e, "AESV2", intObj(16)); }, kUnsupported44, 0},
    {"V4, None filter", [](PdfObject* e) { toV4(e, "None", intObj(16)); }, kUnsupported44, 0},
    {"V4, StrF differs from StmF",
     [](PdfObject* e) {
       toV4(e, "V2", intObj(16));
       setKey(e, "StrF", nameObj("Identity"));
     },
     kUnsupported44, 0},
    // EncryptMetadata counts only in version 4 files.
    {"EncryptMetadata false in V2", [](PdfObject* e) { setKey(e, "EncryptMetadata", boolObj(false)); }, "", 16},
};

}  // namespace

TEST(StandardSecurityHandler, EncryptionDictionaryEntries) {
  SecurityFixture f = SecurityFixture::load("rc4-128-v2r3");
  ByteString userPw = bs(f.bytes("user.password"));
  for (const DictCase& c : kDictCases) {
    SCOPED_TRACE(c.what);
    OwnedObject encrypt, trailer;
    f.build(&encrypt, &trailer);
    c.edit(&encrypt.o);
    SecurityHandler* h = nullptr;
    bool opened = false;
    std::string err = decodertest::captureErrors([&] {
      h = SecurityHandler::create(encrypt.dict(), trailer.dict());
      if (h) opened = h->checkPasswords(nullptr, &userPw);
    });
    EXPECT_EQ(err, c.messages);
    EXPECT_EQ(opened, c.keyLength != 0);
    if (opened) {
      EXPECT_EQ(h->fileKeyLength(), c.keyLength);
      EXPECT_EQ(keyOf(h), f.bytes("key"));
      EXPECT_TRUE(h->encryptMetadata());
    }
    delete h;
  }
}

TEST(StandardSecurityHandler, KeyLengthRules) {
  // A revision-2 file keys with 5 bytes whatever its Length; a revision-3
  // file without Length too. Checked through the key length the handler
  // reports, the dictionary being otherwise the 40-bit fixture.
  SecurityFixture f = SecurityFixture::load("rc4-40-v1r2");
  ByteString userPw = bs(f.bytes("user.password"));
  const struct {
    const char* what;
    std::function<void(PdfObject*)> edit;
    int keyLength;
    bool opens;
  } cases[] = {
      {"R2, Length 128", [](PdfObject* e) { setKey(e, "Length", intObj(128)); }, 5, true},
      {"R2, no Length", [](PdfObject* e) { setKey(e, "Length", noneObj()); }, 5, true},
      // The same O and U read as revision 3 keyed with 5 bytes: a
      // different algorithm, so the password no longer matches.
      {"R3, no Length",
       [](PdfObject* e) {
         setKey(e, "R", intObj(3));
         setKey(e, "Length", noneObj());
       },
       5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OwnedObject encrypt, trailer;
    f.build(&encrypt, &trailer);
    c.edit(&encrypt.o);
    SecurityHandler* h = SecurityHandler::create(encrypt.dict(), trailer.dict());
    ASSERT_NE(h, nullptr);
    bool opened = false;
    decodertest::captureErrors([&] { opened = h->checkPasswords(nullptr, &userPw); });
    EXPECT_EQ(opened, c.opens);
    EXPECT_EQ(h->fileKeyLength(), c.keyLength);
    if (opened) {
      EXPECT_EQ(keyOf(h), f.bytes("key"));
    }
    delete h;
  }
}

TEST(StandardSecurityHandler, MissingOrOddIdIsAnEmptyId) {
  // The file ID enters the key. Without an ID, or with a first element that
  // is not a string, the key is the one an empty ID gives.
  SecurityFixture f = SecurityFixture::load("rc4-40-v1r2");
  ByteString userPw = bs(f.bytes("user.password"));
  auto keyWith = [&](std::function<void(PdfObject*)> editTrailer) {
    OwnedObject encrypt, trailer;
    f.build(&encrypt, &trailer);
    editTrailer(&trailer.o);
    SecurityHandler* h = SecurityHandler::create(encrypt.dict(), trailer.dict());
    decodertest::captureErrors([&] { h->checkPasswords(nullptr, &userPw); });
    std::string k = keyOf(h);  // the last attempt's key, right or wrong
    delete h;
    return k;
  };
  std::string empty = keyWith([](PdfObject* t) { setKey(t, "ID", idArray(strObj(""))); });
  EXPECT_EQ(keyWith([](PdfObject* t) { setKey(t, "ID", noneObj()); }), empty);
  EXPECT_EQ(keyWith([](PdfObject* t) { setKey(t, "ID", idArray(intObj(7))); }), empty);
  EXPECT_EQ(keyWith([](PdfObject* t) { setKey(t, "ID", strObj("not an array")); }), empty);
  EXPECT_NE(keyWith([](PdfObject*) {}), empty);

  // No trailer at all reads the same way.
  OwnedObject encrypt, trailer;
  f.build(&encrypt, &trailer);
  SecurityHandler* h = SecurityHandler::create(encrypt.dict(), nullptr);
  decodertest::captureErrors([&] { h->checkPasswords(nullptr, &userPw); });
  EXPECT_EQ(keyOf(h), empty);
  delete h;
}

TEST(StreamDecryptor, EachObjectHasItsOwnKey) {
  // The object key mixes in the low 3 bytes of the number and the low 2 of
  // the generation: objects differing only above those bytes share a key.
  const unsigned char fileKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  auto firstBytes = [&](int keyLength, int num, int gen) {
    StreamDecryptor d(fileKey, keyLength, num, gen);
    std::string s(8, '\0');
    d.decryptBytes(reinterpret_cast<unsigned char*>(&s[0]), 8);
    return s;
  };
  EXPECT_NE(firstBytes(5, 1, 0), firstBytes(5, 2, 0));
  EXPECT_NE(firstBytes(5, 1, 0), firstBytes(5, 1, 1));
  EXPECT_NE(firstBytes(5, 1, 0), firstBytes(16, 1, 0));
  EXPECT_EQ(firstBytes(5, 0x123456, 7), firstBytes(5, 0x7f123456, 7));
  EXPECT_EQ(firstBytes(5, 9, 0x10005), firstBytes(5, 9, 5));
  // Out-of-range key lengths are clamped, never read past the key.
  EXPECT_EQ(firstBytes(40, 3, 0), firstBytes(16, 3, 0));
  EXPECT_EQ(firstBytes(-1, 3, 0), firstBytes(0, 3, 0));
}
