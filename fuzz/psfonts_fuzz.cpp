// The PostScript font writers: the first byte chooses TrueType or compact
// font and a CID map; the rest is the font program. Every form is written
// and must tokenize: printable text only, strings and hex strings closed,
// names never broken by a delimiter.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "document/Limits.h"
#include "fonts/FoFiTrueType.h"
#include "fonts/FoFiType1C.h"

namespace {

// Appends each chunk a font writer emits to the std::string passed as the stream pointer, so every
// form written below piles up in one buffer in the order the writers ran.
void collect(void* stream, const char* data, int length) { static_cast<std::string*>(stream)->append(data, length); }

// Prints what failed and the byte offset where the scan stood, then aborts so the fuzzer records
// the input as a crash.
[[noreturn]] void fault(const char* what, size_t at) {
  std::fprintf(stderr, "font program does not tokenize: %s at byte %zu\n", what, at);
  std::abort();
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Scans the whole output once, left to right: comments run to the line end, parenthesised strings
// nest by depth, "<...>" and the data after "StartData\n" must be hex, and any ")" or ">" left
// over is a fault.
void checkTokens(const std::string& ps) {
  size_t i = 0, n = ps.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(ps[i]);
    // Only the byte at the top of each pass is tested here; bytes consumed inside a string scan
    // are not.
    if (c != '\n' && (c < 0x20 || c > 0x7e)) fault("a byte outside printable text", i);
    if (c == '%') {
      while (i < n && ps[i] != '\n') ++i;
      continue;
    }
    if (c == '(') {
      int depth = 1;
      for (++i; i < n && depth > 0; ++i) {
        // A backslash skips the byte after it, so an escaped paren leaves the depth alone:
        // "(a\)b)" closes only at the last ")".
        if (ps[i] == '\\') {
          ++i;
        } else if (ps[i] == '(') {
          ++depth;
        } else if (ps[i] == ')') {
          --depth;
        } else if (ps[i] == '\n' && ps[i - 1] != '\\') {
          fault("a line end inside a string", i);
        }
      }
      // The loop leaves i just past the closing paren; a positive depth means the output ran out
      // first.
      if (depth > 0) fault("an unclosed string", i);
      continue;
    }
    if (c == '<') {
      for (++i; i < n && ps[i] != '>'; ++i) {
        if (!isHex(ps[i]) && ps[i] != '\n' && ps[i] != ' ') fault("a non-hex byte in a hex string", i);
      }
      // Reaching the end without a ">" means the hex string was never closed.
      if (i == n) fault("an unclosed hex string", i);
      // Steps past the ">" so it is not reported as a stray delimiter on the next pass.
      ++i;
      continue;
    }
    // With fewer than 10 bytes left, compare looks only at the shorter tail, so it fails to match
    // rather than reading past the end.
    if (ps.compare(i, 10, "StartData\n") == 0) {
      // The CIDFont's binary data in hex, read by StartData up to ">".
      for (i += 10; i < n && ps[i] != '>'; ++i) {
        if (!isHex(ps[i]) && ps[i] != '\n') fault("a non-hex byte in the CIDFont data", i);
      }
      if (i == n) fault("CIDFont data without its end", i);
      ++i;
      continue;
    }
    // Any ")" or ">" reaching here was not consumed by a string or hex-string scan.
    if (c == ')' || c == '>') fault("a stray delimiter", i);
    ++i;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte is the selector, so an empty input has nothing to do; inputs over 256 KiB are
  // skipped.
  if (size < 1 || size > (1 << 18)) return 0;
  // Small bounds keep each input quick; the code paths are the same.
  engineLimits.cffConversionMaxTokens = 1 << 18;
  engineLimits.cffProgramMaxBytes = 1 << 22;
  // Bit 0 picks TrueType or CFF; bits 1 to 3 toggle names, the CID map and writer flags; the bits
  // from 2 up size the map.
  const uint8_t selector = data[0];
  const unsigned char* bytes = data + 1;
  const int length = static_cast<int>(size - 1);
  std::string ps;
  if (selector & 1) {
    FoFiTrueType* font = FoFiTrueType::fromBuffer(bytes, length);
    if (!font) return 0;
    unsigned short codes[256];
    for (int c = 0; c < 256; ++c) {
      // Codes come from the font's first cmap when it has one, otherwise each code maps to itself.
      codes[c] = static_cast<unsigned short>(font->cmapCount() > 0 ? font->glyphForCode(0, c) : c);
    }
    // The names include a paren, a space and a null, cycled by c % 4, so the writer's handling of
    // each is exercised.
    static const char* const names[4] = {"A", "a)b", "x y", nullptr};
    const char* glyphNames[256];
    for (int c = 0; c < 256; ++c) glyphNames[c] = names[c % 4];
    font->writeType42("Fuzz(1)", (selector & 2) ? glyphNames : nullptr, codes, collect, &ps);
    // The map has (selector >> 2) * 301 + 1 entries: for selector 0x0B that is 2 * 301 + 1 = 603.
    std::vector<unsigned short> map(static_cast<size_t>((selector >> 2) * 301 + 1));
    // Entries are i * 7 cut to 16 bits, so large maps wrap: entry 10000 gives 70000, stored as
    // 4464.
    for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<unsigned short>(i * 7);
    const unsigned short* cidMap = (selector & 2) ? map.data() : nullptr;
    font->writeCidType2("Fuzz/2", cidMap, static_cast<int>(map.size()), selector & 4, collect, &ps);
    font->writeType0("Fuzz 3", cidMap, static_cast<int>(map.size()), selector & 8, collect, &ps);
    delete font;
  } else {
    FoFiType1C* font = FoFiType1C::fromBuffer(bytes, length);
    if (!font) return 0;
    // Bit 1 chooses between a null font name and one containing parens.
    font->writeType1((selector & 2) ? nullptr : "Fuzz(1)", nullptr, true, collect, &ps);
    font->writeCidType0("Fuzz/2", collect, &ps);
    font->writeType0("Fuzz 3", collect, &ps);
    delete font;
  }
  // All forms written above are checked together in one pass.
  checkTokens(ps);
  return 0;
}
