// The decoder factory: maps a filter name and its parameters to a decoder
// stacked on the source stream.
#include <cstring>

#include "document/ASCII85Stream.h"
#include "document/ASCIIHexStream.h"
#include "document/CCITTFaxStream.h"
#include "document/DCTStream.h"
#include "document/ErrorReport.h"
#include "document/FlateStream.h"
#include "document/JBIG2Stream.h"
#include "document/JPXStream.h"
#include "document/LZWStream.h"
#include "document/RunLengthStream.h"
#include "document/Stream.h"

namespace {

// A parameter of the dictionary when it has the expected type, else the
// default.
int intParam(PdfObject* params, const char* key, int def) {
  // A params that is not a dictionary, such as null, gives every default.
  if (!params->isDict()) return def;
  PdfObject v;
  params->dictLookup(key, &v);
  // A value of another type, such as a real where an int is expected, also falls back to the
  // default.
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

// A null abbrev means the filter is matched by its full name only.
bool is(const char* name, const char* full, const char* abbrev) {
  return std::strcmp(name, full) == 0 || (abbrev && std::strcmp(name, abbrev) == 0);
}

}  // namespace

// Names are compared case-sensitively against each full name and abbreviation in turn, and the new
// decoder reads from source. A parameter missing from params takes the default shown, so
// CCITTFaxDecode with no parameters gets Columns 1728, K 0 and EndOfBlock true.
Stream* Stream::createDecoder(const char* name, Stream* source, PdfObject* params) {
  if (is(name, "ASCIIHexDecode", "AHx")) return new ASCIIHexStream(source);
  if (is(name, "ASCII85Decode", "A85")) return new ASCII85Stream(source);
  if (is(name, "LZWDecode", "LZW")) {
    return new LZWStream(source, intParam(params, "Predictor", 1), intParam(params, "Columns", 1),
                         intParam(params, "Colors", 1), intParam(params, "BitsPerComponent", 8),
                         intParam(params, "EarlyChange", 1));
  }
  if (is(name, "RunLengthDecode", "RL")) return new RunLengthStream(source);
  if (is(name, "CCITTFaxDecode", "CCF")) {
    return new CCITTFaxStream(source, intParam(params, "K", 0), boolParam(params, "EndOfLine", false),
                              boolParam(params, "EncodedByteAlign", false), intParam(params, "Columns", 1728),
                              intParam(params, "Rows", 0), boolParam(params, "EndOfBlock", true),
                              boolParam(params, "BlackIs1", false));
  }
  if (is(name, "DCTDecode", "DCT")) return new DCTStream(source);
  if (is(name, "JBIG2Decode", nullptr)) {
    // The globals are parsed by the constructor; the object is not kept.
    PdfObject globals;
    // Without a dictionary the globals object is made none, so the constructor still gets a valid
    // object to inspect.
    if (params->isDict()) {
      params->dictLookup("JBIG2Globals", &globals);
    } else {
      globals.makeNone();
    }
    Stream* str = new JBIG2Stream(source, &globals);
    globals.release();
    return str;
  }
  if (is(name, "JPXDecode", nullptr)) return new JPXStream(source);
  if (is(name, "FlateDecode", "Fl")) {
    return new FlateStream(source, intParam(params, "Predictor", 1), intParam(params, "Columns", 1),
                           intParam(params, "Colors", 1), intParam(params, "BitsPerComponent", 8));
  }
  // An unknown name is reported at the source's current position. An EOFStream over source is
  // returned rather than null, so callers always get a stream back.
  reportError(source->position(), "Unknown filter '%s'", name);
  return new EOFStream(source);
}
