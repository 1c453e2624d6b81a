/*
 * Builds one scope from a resources dictionary: each resource kind's entry is held as a PdfObject,
 * and the fonts as a GfxFontTable. Name lookups then walk the enclosing chain from this scope
 * outward. Each kind's object is fetched once, in the constructor; the named entries are resolved
 * only when looked up. findPattern and findShading build new objects that belong to the caller.
 * The destructor releases only this scope's objects and font table, never the enclosing scope, so
 * an enclosing scope must outlive every scope that points to it.
 */
#include "interpreter/GfxResourceScope.h"

#include "document/ErrorReport.h"
#include "document/PdfObject.h"
#include "document/XrefTable.h"
#include "fonts/GfxFont.h"
#include "fonts/GfxFontTable.h"
#include "interpreter/ContentReplay.h"
#include "interpreter/GfxPattern.h"
#include "interpreter/GfxShading.h"

namespace {

// resources[key], references resolved (through cache when there is one).
void lookUpResource(const PdfDict* resources, const char* key, FetchedObjectCache* cache, PdfObject* out) {
  // Without a cache, a reference entry is resolved anew each time a scope is built.
  if (!cache) {
    resources->lookup(key, out);
    return;
  }
  cache->lookUp(resources, key, out);
}

}  // namespace

GfxResourceScope::GfxResourceScope(XrefTable* table, const PdfDict* resources, GfxResourceScope* enclosingA,
                                   FetchedObjectCache* cache)
    : fonts(nullptr), enclosing(enclosingA) {
  // Every kind starts null, so the destructor can release all of them and lookups skip them, even
  // when resources is null or an entry is absent.
  fontResources.makeNull();
  xObjects.makeNull();
  colorSpaces.makeNull();
  patterns.makeNull();
  shadings.makeNull();
  extGStates.makeNull();
  properties.makeNull();
  if (!resources) return;

  PdfObject raw;
  // Read raw so that, when Font is a reference, the font table gets that reference along with the
  // resolved dictionary; a direct dictionary passes a null reference instead.
  resources->lookupRaw("Font", &raw);
  if (raw.isRef()) {
    PdfObject font;
    raw.resolve(table, &font);
    if (font.isDict()) {
      PdfRef ref = raw.getRef();
      fonts = new GfxFontTable(table, &ref, font.getDict());
      // fontResources keeps the resolved dictionary for fontObjectLost. A reference that does not
      // resolve to a dictionary leaves the scope with neither fonts nor fontResources.
      font.copyTo(&fontResources);
    }
    font.release();
  } else if (raw.isDict()) {
    fonts = new GfxFontTable(table, nullptr, raw.getDict());
    raw.copyTo(&fontResources);
  }
  raw.release();

  // These kinds are resolved here, through the cache when there is one. A result that is not a
  // dictionary is still stored, but later lookups skip it.
  lookUpResource(resources, "XObject", cache, &xObjects);
  lookUpResource(resources, "ColorSpace", cache, &colorSpaces);
  lookUpResource(resources, "Pattern", cache, &patterns);
  lookUpResource(resources, "Shading", cache, &shadings);
  lookUpResource(resources, "ExtGState", cache, &extGStates);
  lookUpResource(resources, "Properties", cache, &properties);
}

GfxResourceScope::~GfxResourceScope() {
  delete fonts;
  fontResources.release();
  xObjects.release();
  colorSpaces.release();
  patterns.release();
  shadings.release();
  extGStates.release();
  properties.release();
}

bool GfxResourceScope::lookUp(GfxResourceScope* scope, PdfObject GfxResourceScope::*member, const char* name,
                              PdfObject* out) {
  // A scope whose kind is not a dictionary, or whose dictionary lacks the name (lookup gives
  // null), defers to its enclosing scope. out is released between tries, so a failed try holds
  // nothing.
  for (; scope; scope = scope->enclosing) {
    PdfObject& dict = scope->*member;
    if (!dict.isDict()) continue;
    dict.getDict()->lookup(name, out);
    if (!out->isNull()) return true;
    out->release();
  }
  // out is null on failure, so the caller can release it whatever the result.
  out->makeNull();
  return false;
}

GfxFont* GfxResourceScope::findFont(const char* tag) {
  // The first table holding the tag wins, so an inner font shadows an outer one with the same tag.
  for (GfxResourceScope* s = this; s; s = s->enclosing) {
    if (s->fonts) {
      GfxFont* font = s->fonts->findByTag(tag);
      if (font) return font;
    }
  }
  reportError(-1, "Unknown font tag '%s'", tag);
  return nullptr;
}

bool GfxResourceScope::fontObjectLost(const char* tag) const {
  for (const GfxResourceScope* s = this; s; s = s->enclosing) {
    if (!s->fontResources.isDict()) continue;
    PdfObject raw;
    s->fontResources.getDict()->lookupRaw(tag, &raw);
    if (raw.isNull()) continue;
    PdfObject entry;
    s->fontResources.getDict()->lookup(tag, &entry);
    // The first scope naming the tag decides alone. Only a stored reference that does not resolve
    // to a dictionary counts as lost; a direct entry that is not a dictionary returns false.
    bool lost = raw.isRef() && !entry.isDict();
    entry.release();
    raw.release();
    return lost;
  }
  return false;
}

PdfDict* GfxResourceScope::firstXObjects() const {
  for (const GfxResourceScope* scope = this; scope; scope = scope->enclosing)
    if (scope->xObjects.isDict()) return scope->xObjects.getDict();
  return nullptr;
}

bool GfxResourceScope::findXObjectEntry(const char* name, FetchedObjectCache* cache, PdfObject* out,
                                        PdfObject* stored) {
  for (GfxResourceScope* scope = this; scope; scope = scope->enclosing) {
    if (!scope->xObjects.isDict()) continue;
    PdfDict* dict = scope->xObjects.getDict();
    // stored keeps the entry as written (a reference stays one) and out keeps the fetched object,
    // both from the same dictionary. cache is used without a check here, so it must not be null.
    dict->lookupRaw(name, stored);
    cache->fetch(dict->table(), *stored, out);
    // A reference to nothing leaves the name to the enclosing scopes.
    if (!out->isNull()) return true;
    out->release();
    stored->release();
  }
  out->makeNull();
  stored->makeNull();
  reportError(-1, "XObject '%s' is unknown", name);
  return false;
}

void GfxResourceScope::findColorSpace(const char* name, PdfObject* out) {
  lookUp(this, &GfxResourceScope::colorSpaces, name, out);
}

GfxPattern* GfxResourceScope::findPattern(const char* name) {
  PdfObject value;
  if (!lookUp(this, &GfxResourceScope::patterns, name, &value)) {
    reportError(-1, "Unknown pattern '%s'", name);
    return nullptr;
  }
  // lookUp has already resolved references, so fromObject sees the dictionary or stream itself.
  // Its null result (a wrong type, or a pattern that cannot be built) passes on with no further
  // message here.
  GfxPattern* pattern = GfxPattern::fromObject(&value);
  value.release();
  return pattern;
}

GfxShading* GfxResourceScope::findShading(const char* name) {
  PdfObject value;
  if (!lookUp(this, &GfxResourceScope::shadings, name, &value)) {
    reportError(-1, "Unknown shading '%s'", name);
    return nullptr;
  }
  GfxShading* shading = GfxShading::fromObject(&value);
  value.release();
  return shading;
}

bool GfxResourceScope::findShadingRef(const char* name, PdfRef* ref) {
  for (GfxResourceScope* scope = this; scope; scope = scope->enclosing) {
    if (!scope->shadings.isDict()) continue;
    PdfObject raw;
    scope->shadings.getDict()->lookupRaw(name, &raw);
    // The first scope holding the name decides even when its entry is direct: false is then
    // returned without looking outward.
    bool found = !raw.isNull();
    bool isRef = raw.isRef();
    if (isRef) *ref = raw.getRef();
    raw.release();
    if (found) return isRef;
  }
  return false;
}

bool GfxResourceScope::findExtGState(const char* name, PdfObject* out) {
  if (lookUp(this, &GfxResourceScope::extGStates, name, out)) return true;
  reportError(-1, "ExtGState '%s' is unknown", name);
  return false;
}

void GfxResourceScope::findProperty(const char* name, PdfObject* out) {
  for (GfxResourceScope* scope = this; scope; scope = scope->enclosing) {
    if (!scope->properties.isDict()) continue;
    // Read raw, unlike lookUp, so a reference comes back unresolved.
    scope->properties.getDict()->lookupRaw(name, out);
    if (!out->isNull()) return;
    out->release();
  }
  out->makeNull();
}
