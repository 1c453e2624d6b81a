// Unicode properties that the text collector needs: the writing direction of
// a character and its case-folded form. Both cover the Basic Multilingual
// Plane; code points above U+FFFF are neither direction and fold to themselves.
#pragma once

#include <cstdint>

// The direction class of one block of 256 code points: 'L' left to right,
// 'R' right to left, 'N' neither, or 'X' mixed with one letter per code point.
struct UnicodeTypePage {
  char kind;
  const char* letters;
};

extern const UnicodeTypePage unicodeTypePages[256];
// Simple case folding by block; null for blocks without any folding.
extern const uint32_t* const unicodeLowerCasePages[256];

bool isLeftToRightChar(uint32_t c);
bool isRightToLeftChar(uint32_t c);
uint32_t toLowerUnicode(uint32_t c);
