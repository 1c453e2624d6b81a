// Conversion between UTF-8 byte text and wide text (one code point per
// element), the two forms in which the page model holds its text. No locale
// takes part: the conversion is the same on every machine.
//
// Both directions convert the whole text. Bytes that do not form a
// well-formed UTF-8 sequence become U+FFFD, one for each maximal ill-formed
// subpart (the replacement practice of the Unicode standard), and decoding
// goes on after them; code points that UTF-8 cannot carry (surrogates,
// values past U+10FFFF) are written as U+FFFD.
#pragma once

#include <cstddef>
#include <string>

// One character read from UTF-8 text.
struct Utf8Char {
  char32_t code;    // the code point; U+FFFD when the bytes are ill-formed
  size_t length;    // bytes taken: the sequence, or its maximal ill-formed subpart (at least 1)
  bool wellFormed;  // false when the bytes at the start are no well-formed sequence
};

// Decodes the character that starts at bytes[at] (at < length).
Utf8Char decodeUtf8Char(const char* bytes, size_t length, size_t at);

std::u32string utf8ToWide(const char* bytes, size_t length);
std::u32string utf8ToWide(const std::string& text);
std::string wideToUtf8(const std::u32string& text);
// Appends the UTF-8 of one code point.
void appendUtf8(std::string& out, char32_t c);
// The UTF-8 text decoded and encoded again: well-formed text comes back
// byte for byte, ill-formed bytes as U+FFFD.
std::string normalizeUtf8(const std::string& text);
// Text of a PDF string as UTF-8: a string that starts with a UTF-16
// byte-order mark (FE FF, or FF FE) is decoded two bytes a character, pairs
// of surrogates joined, an unpaired surrogate or an odd last byte as U+FFFD;
// any other string is read as UTF-8 (normalizeUtf8).
std::string pdfStringToUtf8(const std::string& bytes);
