// How names and strings are written into PostScript, shared by the font
// writers and the PostScript device so that a font program and the lines
// that select it spell every name the same way.
#pragma once

#include <string>

// Receives the bytes of a written font program.
typedef void (*FoFiOutputFn)(void* stream, const char* data, int length);

// True for the bytes that cannot stand in a PostScript name token as they
// are: white space and control bytes, bytes above 0x7e, the delimiters
// % ( ) / < > [ ] { }, and "#" itself.
bool psNameByteNeedsEscape(unsigned char c);
// The name's bytes with each such byte written "#xx" (two lower-case hex
// digits); never holds a delimiter or a line end.
std::string psNameText(const char* name);
// The bytes as a PostScript literal string, "(" to ")": ( ) and backslash
// escaped, control bytes and bytes above 0x7f as three-digit octal escapes,
// and a backslash-newline after every 64 columns so lines stay short; a
// "%" that would start such a continued line is written "\045".
// Without breakLines the string stays on one line: the form for the value
// of a document comment, where a line end would end the comment and turn
// the rest of the value into program text.
std::string psStringText(const char* bytes, int length, bool breakLines = true);

// Writes text to a font program's output function.
class PsProgramWriter {
 public:
  PsProgramWriter(FoFiOutputFn fnA, void* streamA) : fn(fnA), stream(streamA) {}
  void put(const char* text);
  void put(const std::string& text) { bytes(text.data(), static_cast<int>(text.size())); }
  void bytes(const char* data, int length);
  void format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // "/" and the escaped name.
  void name(const char* text);

 private:
  FoFiOutputFn fn;
  void* stream;
};
