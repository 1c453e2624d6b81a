#include "document/StreamDecryptor.h"

// Filled in with the standard security handler.
StreamDecryptor::StreamDecryptor(const unsigned char*, int, int, int) : objectKeyLength(0), x(0), y(0) {}
void StreamDecryptor::reset() {}
unsigned char StreamDecryptor::decryptByte(unsigned char c) { return c; }
