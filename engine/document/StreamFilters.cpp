// The decoder factory: maps a filter name and its parameters to a decoder
// stacked on the source stream.
#include <cstring>

#include "document/ErrorReport.h"
#include "document/FlateStream.h"
#include "document/Stream.h"

namespace {

// A parameter of the dictionary when it has the expected type, else the
// default.
int intParam(PdfObject* params, const char* key, int def) {
  if (!params->isDict()) return def;
  PdfObject v;
  params->dictLookup(key, &v);
  int r = v.isInt() ? v.getInt() : def;
  v.release();
  return r;
}

bool boolParam(PdfObject* params, const char* key, bool def) {
  if (!params->isDict()) return def;
  PdfObject v;
  params->dictLookup(key, &v);
  bool r = v.isBool() ? v.getBool() : def;
  v.release();
  return r;
}

bool is(const char* name, const char* full, const char* abbrev) {
  return std::strcmp(name, full) == 0 || (abbrev && std::strcmp(name, abbrev) == 0);
}

}  // namespace

Stream* Stream::createDecoder(const char* name, Stream* source, PdfObject* params) {
  if (is(name, "FlateDecode", "Fl")) {
    return new FlateStream(source, intParam(params, "Predictor", 1), intParam(params, "Columns", 1),
                           intParam(params, "Colors", 1), intParam(params, "BitsPerComponent", 8));
  }
  (void)boolParam;
  reportError(source->position(), "Unknown filter '%s'", name);
  return new EOFStream(source);
}
