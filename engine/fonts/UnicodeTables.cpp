/*
 * Looks up direction classes and lower-case forms in tables picked by the code point's high byte,
 * then indexed by its low byte.
 */
#include "fonts/UnicodeTables.h"

static char directionClass(uint32_t c) {
  if (c > 0xFFFF) {
    return 'N';
  }
  const UnicodeTypePage& page = unicodeTypePages[c >> 8];
  return page.kind == 'X' ? page.letters[c & 0xFF] : page.kind;
}

bool isLeftToRightChar(uint32_t c) {
  return directionClass(c) == 'L';
}

bool isRightToLeftChar(uint32_t c) {
  return directionClass(c) == 'R';
}

uint32_t toLowerUnicode(uint32_t c) {
  if (c > 0xFFFF) {
    return c;
  }
  const uint32_t* page = unicodeLowerCasePages[c >> 8];
  return page ? page[c & 0xFF] : c;
}
