// Configuration files: the input is read as one configuration file, then
// the lookups that its commands feed are run.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "document/ByteString.h"
#include "document/ErrorReport.h"
#include "fonts/EngineSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setErrorsQuiet(true);
  // Empty input and anything over 64 KiB are skipped before a memory stream is opened over the
  // bytes.
  if (size == 0 || size > (1 << 16)) {
    return 0;
  }
  FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (!f) {
    return 0;
  }
  // The path lies under a folder that does not exist, so the input read below is the configuration
  // the lookups see.
  EngineSettings settings("/nonexistent/lumo-fuzz.config");
  ByteString name("fuzz.config");
  settings.readConfigFile(&name, f);
  // The stream is closed right after reading, so the lookups below work only from what the
  // settings kept of it.
  fclose(f);

  ByteString font("Helvetica");
  ByteString collection("Adobe-Japan1");
  // Each lookup takes a fixed font name and collection, so the commands the input gave for them
  // are what get consulted.
  settings.findDisplayFont(&font);
  settings.findDisplayCIDFont(&font, &collection);
  settings.findPsFont(&font);
  settings.findPsFont16(&font, &collection, 1);
  int area[4];
  settings.psImageableArea(&area[0], &area[1], &area[2], &area[3]);
  UnicodeOutputMap* map = settings.textEncodingMap();
  // A null map is allowed; a returned map is released after encoding 'A' (0x41) into an 8-byte
  // buffer.
  if (map) {
    unsigned char buffer[8];
    map->encode(0x41, buffer, sizeof(buffer));
    map->release();
  }
  return 0;
}
