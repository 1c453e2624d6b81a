// Tokens of the engine's text data files (unicodeMap,
// cidToUnicode and unicodeToUnicode files).
#pragma once

#include <cstdint>

// Splits the text in place at space, tab, CR and LF; stores at most
// maxTokens token starts and returns how many were stored.
int splitTokens(char* text, char** tokens, int maxTokens);

// The value of the leading hexadecimal digits of a token (0 when there are
// none); true when there was at least one digit. Digits past the eighth
// shift the earlier ones out.
bool parseHex(const char* token, uint32_t* value);
