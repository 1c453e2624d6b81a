// Builders for PdfObject values in tests, so that colour spaces, functions
// and other readers can be fed hand-made objects without a parser:
//
//   Obj cs = arr({name("Indexed"), name("DeviceRGB"), num(1), str("\xff\0\0\0\xff\0", 6)});
//   Obj fn = stream(dict({{"FunctionType", num(4)}, {"Domain", nums({0, 1})}}), "{dup}");
//
// Obj owns its value and releases it when it dies; copies share arrays,
// dictionaries and streams as PDF objects do. parseText reads an object
// from PDF syntax, for fixtures written that way.
#pragma once

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#include "TestStreams.h"
#include "document/ByteString.h"
#include "document/Memory.h"
#include "document/PdfLexer.h"
#include "document/PdfObject.h"
#include "document/PdfParser.h"
#include "document/Stream.h"

namespace testobj {

class Obj {
 public:
  Obj() { o.makeNull(); }
  Obj(const Obj& other) { other.o.copyTo(&o); }
  Obj(Obj&& other) noexcept : o(other.o) { other.o.makeNone(); }
  Obj& operator=(Obj other) {
    std::swap(o, other.o);
    return *this;
  }
  ~Obj() { o.release(); }

  // Takes over the payload of value, which is left none.
  static Obj adopt(PdfObject* value) {
    Obj r;
    r.o = *value;
    value->makeNone();
    return r;
  }

  PdfObject* get() { return &o; }
  const PdfObject* get() const { return &o; }
  // Hands the payload over (to PdfArray::add or PdfDict::add); this object
  // is left none.
  PdfObject take() {
    PdfObject r = o;
    o.makeNone();
    return r;
  }

 private:
  PdfObject o;
};

inline Obj null() { return Obj(); }

inline Obj name(const char* text) {
  PdfObject v;
  return Obj::adopt(v.makeName(text));
}

inline Obj integer(int i) {
  PdfObject v;
  return Obj::adopt(v.makeInt(i));
}

inline Obj real(double r) {
  PdfObject v;
  return Obj::adopt(v.makeReal(r));
}

// An integer when v is integral, else a real.
inline Obj num(double v) {
  if (v == std::floor(v) && std::fabs(v) < 1e9) return integer(static_cast<int>(v));
  return real(v);
}

inline Obj str(const char* bytes, int n) {
  PdfObject v;
  return Obj::adopt(v.makeString(new ByteString(bytes, n)));
}

inline Obj str(const std::string& bytes) { return str(bytes.data(), static_cast<int>(bytes.size())); }

inline Obj ref(int num, int gen = 0) {
  PdfObject v;
  return Obj::adopt(v.makeRef(num, gen));
}

inline Obj arr(std::initializer_list<Obj> items) {
  PdfObject a;
  a.makeArray(nullptr);
  for (const Obj& item : items) {
    Obj copy(item);
    PdfObject payload = copy.take();
    a.getArray()->add(&payload);
  }
  return Obj::adopt(&a);
}

inline Obj nums(std::initializer_list<double> values) {
  PdfObject a;
  a.makeArray(nullptr);
  for (double v : values) {
    PdfObject payload = num(v).take();
    a.getArray()->add(&payload);
  }
  return Obj::adopt(&a);
}

inline Obj dict(std::initializer_list<std::pair<const char*, Obj>> entries) {
  PdfObject d;
  d.makeDict(nullptr);
  for (const auto& entry : entries) {
    Obj copy(entry.second);
    PdfObject payload = copy.take();
    d.getDict()->add(duplicateCString(entry.first), &payload);
  }
  return Obj::adopt(&d);
}

// A stream over a copy of data with the dictionary dictObj; the stream owns
// both.
inline Obj stream(Obj dictObj, const std::string& data) {
  int size = static_cast<int>(data.size());
  char* buffer = static_cast<char*>(allocBlock(size > 0 ? size : 1));
  if (size > 0) std::memcpy(buffer, data.data(), static_cast<size_t>(size));
  PdfObject dictPayload = dictObj.take();
  MemStream* s = new MemStream(buffer, 0, size, &dictPayload);
  s->setOwnsBuffer(true);
  PdfObject v;
  return Obj::adopt(v.makeStream(s));
}

// The first object written in the text, as the parser reads it (with no
// cross-reference table behind it).
inline Obj parseText(const std::string& text) {
  PdfParser parser(nullptr, new PdfLexer(nullptr, memStream(text)));
  PdfObject out;
  parser.readObject(&out);
  return Obj::adopt(&out);
}

}  // namespace testobj
