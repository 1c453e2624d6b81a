#include "document/PdfDocument.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "document/ErrorReport.h"
#include "document/PdfLexer.h"
#include "document/PdfParser.h"
#include "document/SecurityHandler.h"

namespace {

const char* const kSupportedVersion = "1.5";
const double kSupportedVersionNum = 1.5;
const int kHeaderSearch = PdfDocument::headerSearchLength;

// The name with its last path component changed by change (lower or upper
// case); the folders before it stay as given.
ByteString* withLastComponent(const ByteString* path, ByteString* (ByteString::*change)()) {
  int slash = path->length() - 1;
  while (slash >= 0 && path->charAt(slash) != '/') --slash;
  ByteString* result = new ByteString(*path, 0, slash + 1);
  ByteString* last = new ByteString(*path, slash + 1, path->length() - (slash + 1));
  (last->*change)();
  result->appendString(last);
  delete last;
  return result;
}

// The leading decimal number of a text ("1.4", "2.0x" gives 2.0), 0 when
// it has none. Independent of the process locale.
double leadingNumber(const char* s) {
  double v = 0;
  bool any = false;
  for (; *s >= '0' && *s <= '9'; ++s) {
    v = v * 10 + (*s - '0');
    any = true;
  }
  if (*s == '.') {
    double scale = 0.1;
    for (++s; *s >= '0' && *s <= '9'; ++s) {
      v += (*s - '0') * scale;
      scale *= 0.1;
      any = true;
    }
  }
  return any ? v : 0;
}

// Opens path for reading when it is a file that can be read twice, as the
// reader must: a regular file or a block device. A pipe, socket or
// character device is not opened for reading at all: opening a pipe with
// no writer would wait for good, and a device such as /dev/zero reads
// without end. The open itself does not wait (O_NONBLOCK), and the type is
// that of what was opened, not of the name looked at before.
FILE* openReadableFile(const char* path) {
  int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
    ::close(fd);
    return nullptr;
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  FILE* file = ::fdopen(fd, "rb");
  if (!file) ::close(fd);
  return file;
}

}  // namespace

PdfDocument::PdfDocument(ByteString* fileName, const ByteString* ownerPassword, const ByteString* userPassword,
                         void* callerData, StopCheck stop)
    : name(fileName), data(callerData) {
  // Names that differ from the stored file only in the case of their last
  // component are tried too.
  file = openReadableFile(name->cString());
  if (!file) {
    ByteString* lower = withLastComponent(name, &ByteString::toLowerCase);
    file = openReadableFile(lower->cString());
    delete lower;
  }
  if (!file) {
    ByteString* upper = withLastComponent(name, &ByteString::toUpperCase);
    file = openReadableFile(upper->cString());
    delete upper;
  }
  if (!file) {
    reportError(-1, "Couldn't open file '%s'", name->cString());
    errCode = docErrOpenFile;
    return;
  }
  PdfObject none;
  none.makeNull();
  str = new FileStream(file, 0, false, 0, &none);
  ok = openStructure(ownerPassword, userPassword, std::move(stop));
}

PdfDocument::PdfDocument(BaseStream* stream, const ByteString* ownerPassword, const ByteString* userPassword,
                         void* callerData, StopCheck stop)
    : str(stream), data(callerData) {
  ok = openStructure(ownerPassword, userPassword, std::move(stop));
}

PdfDocument::~PdfDocument() {
  delete docOutline;
  delete cat;
  delete xref;
  delete str;
  if (file) std::fclose(file);
  delete name;
  delete links;
}

bool PdfDocument::openStructure(const ByteString* ownerPassword, const ByteString* userPassword,
                                StopCheck stop) {
  str->reset();
  readHeaderVersion();

  xref = new XrefTable(str, std::move(stop));
  if (!xref->isOk()) {
    reportError(-1, "Couldn't read xref table");
    errCode = xref->errorCode();
    return false;
  }
  if (!setUpDecryption(ownerPassword, userPassword)) {
    errCode = docErrEncrypted;
    return false;
  }
  cat = new DocCatalog(xref);
  if (!cat->isOk()) {
    reportError(-1, "Couldn't read page catalog");
    errCode = docErrBadCatalog;
    return false;
  }
  return true;
}

DocOutline* PdfDocument::outline() {
  if (!docOutline && ok && cat) docOutline = new DocOutline(cat->outlineObject(), xref);
  return docOutline;
}

int PdfDocument::findHeader(const char* bytes, int length) {
  if (length > headerSearchLength) length = headerSearchLength;
  for (int i = 0; i <= length - 6; ++i) {
    if (std::memcmp(bytes + i, "%PDF-", 5) == 0) return i;
  }
  return -1;
}

void PdfDocument::readHeaderVersion() {
  version = 0;
  char buf[kHeaderSearch + 1];
  for (int i = 0; i < kHeaderSearch; ++i) {
    int c = str->readChar();
    buf[i] = static_cast<char>(c == -1 ? 0xff : c);
  }
  buf[kHeaderSearch] = '\0';
  int at = findHeader(buf, kHeaderSearch);
  if (at < 0) {
    reportError(-1, "May not be a PDF file (continuing anyway)");
    return;
  }
  // Every offset of the file counts from the header on: garbage before it
  // is tolerated.
  str->moveStart(at);

  const char* seps = " \t\n\r";
  char* p = buf + at + 5;
  p += std::strspn(p, seps);
  int len = static_cast<int>(std::strcspn(p, seps));
  if (len == 0) {
    reportError(-1, "May not be a PDF file (continuing anyway)");
    return;
  }
  p[len] = '\0';
  version = leadingNumber(p);
  char first = buf[at + 5];
  if (!(first >= '0' && first <= '9') || version > kSupportedVersionNum + 0.0001) {
    reportError(-1, "PDF version %s -- lumo supports version %s (continuing anyway)", p, kSupportedVersion);
  }
}

bool PdfDocument::setUpDecryption(const ByteString* ownerPassword, const ByteString* userPassword) {
  PdfObject* trailer = xref->trailer();
  if (!trailer->isDict()) return true;
  PdfObject encrypt;
  if (!trailer->dictLookup("Encrypt", &encrypt)->isDict()) {
    encrypt.release();
    return true;
  }
  SecurityHandler* handler = SecurityHandler::create(encrypt.getDict(), trailer->getDict());
  bool granted = false;
  if (handler) {
    granted = handler->checkPasswords(ownerPassword, userPassword);
    if (granted) {
      xref->setEncryption(handler->permissionFlags(), handler->ownerPasswordOk(), handler->fileKey(),
                          handler->fileKeyLength(), handler->encryptionVersion(), handler->encryptMetadata());
    }
    delete handler;
  }
  encrypt.release();
  return granted;
}

void PdfDocument::buildPageLinks(PdfPage* page) {
  // Deleting here as well as in the renderers keeps a direct caller from
  // losing the previous list.
  delete links;
  links = nullptr;
  PdfObject annots;
  annots.makeNull();
  if (page) page->annotations(&annots);
  links = new LinkList(&annots, cat ? cat->baseUri() : nullptr);
  annots.release();
}

LinkList* PdfDocument::detachLinks() {
  LinkList* detached = links;
  links = nullptr;
  return detached;
}

bool PdfDocument::isLinearized() {
  PdfObject none;
  none.makeNull();
  BaseStream* sub = str->makeSubStream(str->getStart(), false, 0, &none);
  if (!sub) return false;
  PdfParser parser(xref, new PdfLexer(xref, sub));
  PdfObject dict;
  int num = 0, gen = 0;
  bool linearized = false;
  if (parser.readIndirectObject(&dict, &num, &gen) && dict.isDict()) {
    PdfObject lin;
    dict.dictLookup("Linearized", &lin);
    linearized = lin.isNumber() && lin.number() > 0;
    lin.release();
  }
  dict.release();
  return linearized;
}

bool PdfDocument::copyFileTo(const ByteString* path) {
  FILE* out = std::fopen(path->cString(), "wb");
  if (!out) {
    reportError(-1, "Couldn't open file '%s'", path->cString());
    return false;
  }
  str->reset();
  char buf[4096];
  int n = 0;
  for (int c; (c = str->readChar()) != -1;) {
    buf[n++] = static_cast<char>(c);
    if (n == static_cast<int>(sizeof buf)) {
      std::fwrite(buf, 1, n, out);
      n = 0;
    }
  }
  if (n > 0) std::fwrite(buf, 1, n, out);
  str->close();
  bool written = std::fclose(out) == 0;
  return written;
}
