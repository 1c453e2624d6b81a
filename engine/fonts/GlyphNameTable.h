// Integer codes by glyph name in an open-addressed table that is never more
// than half full. Each name is copied; a later add of a name replaces its code.
#pragma once

class GlyphNameTable {
 public:
  GlyphNameTable();
  // Sized for that many names without growing.
  explicit GlyphNameTable(int expected);
  ~GlyphNameTable();
  GlyphNameTable(const GlyphNameTable&) = delete;
  GlyphNameTable& operator=(const GlyphNameTable&) = delete;

  void add(const char* name, int code);
  // The code stored for the name, 0 when absent (a stored 0 looks the same).
  int lookup(const char* name) const;
  // Whether the name is stored, and its code when it is.
  bool find(const char* name, int* code) const;

  int slotCount() const { return size; }
  // Every add counts, also one that replaced the code of a name.
  int addCount() const { return count; }

  // The name hash shared with BuiltinFontWidthTable: h = 17h + byte.
  static unsigned hashName(const char* name);

 private:
  struct Slot {
    char* name;
    int code;
  };
  void grow();

  Slot* slots;
  int size;
  int count;
};
