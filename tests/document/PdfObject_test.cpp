// PDF object values: kinds, copying and sharing, release, printing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "document/Memory.h"
#include "document/PdfObject.h"
#include "document/Stream.h"

namespace {

// Sends obj.print output to a memory-backed FILE from open_memstream. The file must be closed
// before buf and size are read, since they are only filled in on flush or close. The string is
// built with an explicit size so an embedded NUL byte survives, and buf is freed because
// open_memstream allocates it.
std::string printed(const PdfObject& obj) {
  char* buf = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buf, &size);
  obj.print(f);
  std::fclose(f);
  std::string s(buf, size);
  std::free(buf);
  return s;
}

// The key goes in as a fresh copy from duplicateCString, so callers can pass a literal or a
// temporary's c_str().
void addInt(PdfDict* d, const char* key, int v) {
  PdfObject o;
  o.makeInt(v);
  d->add(duplicateCString(key), &o);
}

TEST(PdfObject, PrintsEveryKind) {
  PdfObject o;
  struct Case {
    std::string expected;
  };
  EXPECT_EQ(printed(*o.makeBool(true)), "true");
  EXPECT_EQ(printed(*o.makeInt(-12)), "-12");
  EXPECT_EQ(printed(*o.makeReal(0.5)), "0.5");
  EXPECT_EQ(printed(*o.makeNull()), "null");
  EXPECT_EQ(printed(*o.makeRef(12, 3)), "12 3 R");
  EXPECT_EQ(printed(*o.makeError()), "<error>");
  EXPECT_EQ(printed(*o.makeEOF()), "<EOF>");
  EXPECT_EQ(printed(*o.makeNone()), "<none>");
  // The ByteString is given length 5 so the NUL is part of its data. The expected text is 7 bytes:
  // the two parentheses around the 5 raw bytes.
  o.makeString(new ByteString("a)b\0c", 5));
  EXPECT_EQ(printed(o), std::string("(a)b\0c)", 7)) << "raw bytes, no escaping";
  o.release();
  o.makeName("Type");
  EXPECT_EQ(printed(o), "/Type");
  o.release();
  o.makeCmd("BT");
  EXPECT_EQ(printed(o), "BT");
  o.release();

  // Dictionaries keep insertion order; nested arrays print unresolved.
  PdfObject dict;
  dict.makeDict(nullptr);
  PdfObject v;
  dict.getDict()->add(duplicateCString("Type"), v.makeName("Page"));
  addInt(dict.getDict(), "Count", 3);
  PdfObject arr;
  arr.makeArray(nullptr);
  arr.getArray()->add(v.makeInt(1));
  arr.getArray()->add(v.makeRef(4, 0));
  arr.getArray()->add(v.makeReal(2.25));
  dict.getDict()->add(duplicateCString("Kids"), &arr);
  // Keys print in the order they were added, not sorted. The array element 4 0 R prints as a
  // reference because no table is given to resolve it.
  EXPECT_EQ(printed(dict), "<< /Type /Page /Count 3 /Kids [1 4 0 R 2.25] >>");
  EXPECT_STREQ(dict.typeName(), "dictionary");
  dict.release();
  EXPECT_TRUE(dict.isNone());
}

TEST(PdfObject, TypeNames) {
  PdfObject o;
  // Indexed by the kind enum, so this list must follow the enum's order; for example,
  // names[objBool] must be "boolean".
  const char* names[] = {"boolean", "integer", "real", "string", "name", "null", "array",
                         "dictionary", "stream", "ref", "cmd", "error", "eof", "none"};
  o.makeBool(false);
  EXPECT_STREQ(o.typeName(), names[objBool]);
  o.makeInt(1);
  EXPECT_STREQ(o.typeName(), names[objInt]);
  o.makeRef(1, 0);
  EXPECT_STREQ(o.typeName(), names[objRef]);
  o.makeEOF();
  EXPECT_STREQ(o.typeName(), names[objEOF]);
  o.makeNone();
  EXPECT_STREQ(o.typeName(), names[objNone]);
}

TEST(PdfObject, ArraysAreSharedBetweenCopies) {
  PdfObject a, b, v;
  a.makeArray(nullptr);
  a.copyTo(&b);
  // a and b hold the same array, so an element added through b is counted and read through a.
  b.getArray()->add(v.makeInt(5));
  EXPECT_EQ(a.arrayCount(), 1);
  PdfObject e;
  a.arrayGet(0, &e);
  EXPECT_TRUE(e.isInt());
  EXPECT_EQ(e.getInt(), 5);
  // With one element, both index -1 and index 1 are out of range and give null.
  EXPECT_TRUE(a.arrayGet(-1, &e)->isNull());
  EXPECT_TRUE(a.arrayGet(1, &e)->isNull());
  // Releasing both copies deletes the array once (sanitizers would report a
  // double free or a leak).
  a.release();
  b.release();
}

TEST(PdfObject, StringsAreDuplicatedOnCopy) {
  PdfObject a, b;
  a.makeString(new ByteString("abc"));
  a.copyTo(&b);
  // Changing b's string leaves a's as "abc", so copyTo made a separate string.
  b.getString()->setCharAt(0, 'X');
  EXPECT_STREQ(a.getString()->cString(), "abc");
  EXPECT_STREQ(b.getString()->cString(), "Xbc");
  a.release();
  b.release();
}

TEST(PdfObject, ReleaseOfPlainValuesLeavesNone) {
  PdfObject o;
  o.makeNone()->release();
  EXPECT_TRUE(o.isNone());
  o.makeNull()->release();
  EXPECT_TRUE(o.isNone());
  o.makeInt(3)->release();
  EXPECT_TRUE(o.isNone());
}

TEST(PdfObject, ResolveWithoutTableKeepsTheReference) {
  PdfObject r, out;
  r.makeRef(7, 0);
  // With a null table the output is the reference itself, here 7 0.
  r.resolve(nullptr, &out);
  EXPECT_TRUE(out.isRef());
  EXPECT_EQ(out.getRefNum(), 7);
}

TEST(PdfDict, LookupFirstOfDuplicateKeysAndUnresolvedType) {
  PdfObject d, v;
  d.makeDict(nullptr);
  addInt(d.getDict(), "K", 1);
  addInt(d.getDict(), "K", 2);
  d.getDict()->add(duplicateCString("Type"), v.makeRef(3, 0));
  // K was added twice, with values 1 and 2; lookup gives the first.
  EXPECT_EQ(d.dictLookup("K", &v)->getInt(), 1);
  EXPECT_TRUE(d.dictLookup("Missing", &v)->isNull());
  EXPECT_FALSE(d.getDict()->hasType("Page")) << "an indirect Type is not resolved";
  EXPECT_FALSE(d.isDict("Page"));
  // Index 2 is the third key added. rawValueAt gives its reference without resolving it.
  EXPECT_STREQ(d.getDict()->keyAt(2), "Type");
  d.getDict()->rawValueAt(2, &v);
  EXPECT_TRUE(v.isRef());
  d.release();

  PdfObject page;
  page.makeDict(nullptr);
  page.getDict()->add(duplicateCString("Type"), v.makeName("Page"));
  EXPECT_TRUE(page.isDict("Page"));
  PdfObject shared;
  // shared takes the same dictionary as page rather than a copy, so it still reads Type Page after
  // page is released.
  shared.makeDictFrom(page.getDict());
  page.release();
  EXPECT_TRUE(shared.isDict("Page")) << "the second reference keeps the dictionary alive";
  shared.release();
}

// A large dictionary (a page's resources with many images) answers as a
// small one does: the first of duplicate keys, also for keys added after the
// first lookup, and null for a missing key.
TEST(PdfDict, LargeDictionaryLooksUpAsASmallOne) {
  // Covers small and large sizes. For size 3, keys I0 to I2 get 0 to 2, and the later duplicate I1
  // = -1 must still lose to the first I1 = 1.
  for (int size : {3, 17, 5000}) {
    SCOPED_TRACE(size);
    PdfObject d, v;
    d.makeDict(nullptr);
    for (int k = 0; k < size; ++k) addInt(d.getDict(), ("I" + std::to_string(k)).c_str(), k);
    addInt(d.getDict(), "I1", -1);
    EXPECT_EQ(d.dictLookup("I1", &v)->getInt(), 1);
    EXPECT_EQ(d.dictLookup(("I" + std::to_string(size - 1)).c_str(), &v)->getInt(), size - 1);
    EXPECT_TRUE(d.dictLookup("I-1", &v)->isNull());
    // These keys are added after lookups have run. Late must give 7, not 8, and I2 must keep its
    // first value 2, not -2.
    addInt(d.getDict(), "Late", 7);
    addInt(d.getDict(), "Late", 8);
    addInt(d.getDict(), "I2", -2);
    EXPECT_EQ(d.dictLookup("Late", &v)->getInt(), 7);
    EXPECT_EQ(d.dictLookup("I2", &v)->getInt(), 2);
    d.release();
  }
}

TEST(PdfObject, StreamObjectsShareTheStream) {
  // Static so the bytes outlive the MemStream. Offset 0 and length 5 cover "hello".
  static const char data[] = "hello";
  PdfObject dict, s, copy;
  dict.makeDict(nullptr);
  s.makeStream(new MemStream(data, 0, 5, &dict));
  s.copyTo(&copy);
  s.release();
  // copy still reads the stream after s is released. peekChar shows 'e' after 'h' without
  // consuming it.
  copy.streamReset();
  EXPECT_EQ(copy.streamReadChar(), 'h');
  EXPECT_EQ(copy.streamPeekChar(), 'e');
  EXPECT_NE(copy.streamDict(), nullptr);
  copy.release();
}

}  // namespace
