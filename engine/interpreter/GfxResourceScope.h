// One level of named resources: the fonts, XObjects, colour spaces,
// patterns, shadings and graphics-state dictionaries of one "Resources"
// dictionary, and the enclosing level. Every lookup walks from the innermost
// scope outward; the first scope that has the name answers.
#pragma once

#include "document/PdfObject.h"

class FetchedObjectCache;
class GfxFont;
class GfxFontTable;
class GfxPattern;
class GfxShading;
class PdfDict;
class XrefTable;

class GfxResourceScope {
 public:
  // Without a dictionary the scope has nothing and every lookup falls
  // through to the enclosing scope (which this scope does not own). With a
  // cache, the dictionaries of kinds given through references are fetched
  // through it (a scope opened on every tile fetches them once a page).
  GfxResourceScope(XrefTable* table, const PdfDict* resources, GfxResourceScope* enclosing,
                   FetchedObjectCache* cache = nullptr);
  ~GfxResourceScope();
  GfxResourceScope(const GfxResourceScope&) = delete;
  GfxResourceScope& operator=(const GfxResourceScope&) = delete;

  GfxResourceScope* enclosingScope() const { return enclosing; }
  // The XObject dictionary of the first scope from this one outward that
  // has one; null for none.
  PdfDict* firstXObjects() const;

  // The font of the tag, owned by a font table; null after a message.
  GfxFont* findFont(const char* tag);
  // Whether the first scope from this one outward whose font resources
  // name the tag names an object the file does not hold as a dictionary
  // (lost with the end of a cut file, or damaged), rather than no scope
  // naming it at all.
  bool fontObjectLost(const char* tag) const;
  // The XObject (references fetched through cache) and its entry as
  // stored, both from the same scope: the first from this one outward whose
  // entry of the name is something. False after a message.
  bool findXObjectEntry(const char* name, FetchedObjectCache* cache, PdfObject* out, PdfObject* stored);
  // The colour space value (null when no scope has it; no message).
  void findColorSpace(const char* name, PdfObject* out);
  // A new pattern or shading for the caller, or null (a message says why).
  GfxPattern* findPattern(const char* name);
  GfxShading* findShading(const char* name);
  // The reference under which the first scope holding the shading name
  // holds it; false when that entry is direct, or no scope has the name.
  bool findShadingRef(const char* name, PdfRef* ref);
  bool findExtGState(const char* name, PdfObject* out);
  // The entry of the name in the first "Properties" from this scope
  // outward that has it, as stored (a reference stays one: optional
  // content is known by its reference); null when none has it.
  void findProperty(const char* name, PdfObject* out);

 private:
  // The first scope from this one outward whose object of the kind is a
  // dictionary holding the name (resolved into out).
  static bool lookUp(GfxResourceScope* scope, PdfObject GfxResourceScope::*member, const char* name,
                     PdfObject* out);

  GfxFontTable* fonts;
  PdfObject fontResources;
  PdfObject xObjects;
  PdfObject colorSpaces;
  PdfObject patterns;
  PdfObject shadings;
  PdfObject extGStates;
  PdfObject properties;
  GfxResourceScope* enclosing;
};
