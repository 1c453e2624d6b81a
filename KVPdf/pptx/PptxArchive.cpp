#include "KVPdf/pptx/PptxArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "KVPdf/pptx/PptxFiles.h"
#include "FileOperations.h"
#include "PublishFile.h"
#include "QHStringFunctions.h"
#include "document/ErrorReport.h"

namespace {

// Entries carry a fixed time so that the same model gives the same archive.
const time_t kEntryTime = 946684800;  // 2000-01-01

bool isMedia(const std::string& name) {
  return name.size() > 4 && (name.compare(name.size() - 4, 4, ".png") == 0 ||
                             (name.size() > 5 && name.compare(name.size() - 5, 5, ".jpeg") == 0));
}

// Builds the archive in memory; false with a reported error on failure.
bool buildArchive(const std::string& folder, std::string& bytes) {
  std::vector<std::string> files;
  if (!listPackageFiles(folder, files)) {
    reportError(-1, "Cannot read the package folder '%s'", folder.c_str());
    return false;
  }
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!buffer) {
    reportError(-1, "Cannot create the package archive: %s", zip_error_strerror(&error));
    zip_error_fini(&error);
    return false;
  }
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (!archive) {
    reportError(-1, "Cannot create the package archive: %s", zip_error_strerror(&error));
    zip_error_fini(&error);
    zip_source_free(buffer);
    return false;
  }
  zip_error_fini(&error);
  zip_source_keep(buffer);

  bool ok = true;
  for (const std::string& name : files) {
    std::string path = folder + "/" + name;
    zip_source_t* file = zip_source_file(archive, path.c_str(), 0, -1);
    zip_int64_t index = file ? zip_file_add(archive, name.c_str(), file, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
      if (file) zip_source_free(file);
      reportError(-1, "Cannot add '%s' to the package archive: %s", name.c_str(),
                  zip_strerror(archive));
      ok = false;
      break;
    }
    zip_uint64_t entry = static_cast<zip_uint64_t>(index);
    zip_file_set_mtime(archive, entry, kEntryTime, 0);
    // Pictures are compressed already.
    if (isMedia(name)) zip_set_file_compression(archive, entry, ZIP_CM_STORE, 0);
  }
  if (!ok) {
    zip_discard(archive);
    zip_source_free(buffer);
    return false;
  }
  if (zip_close(archive) != 0) {
    reportError(-1, "Cannot write the package archive: %s", zip_strerror(archive));
    zip_discard(archive);
    zip_source_free(buffer);
    return false;
  }

  zip_stat_t st;
  zip_stat_init(&st);
  ok = zip_source_stat(buffer, &st) == 0 && (st.valid & ZIP_STAT_SIZE) &&
       zip_source_open(buffer) == 0;
  if (ok) {
    bytes.resize(static_cast<size_t>(st.size));
    zip_int64_t got = bytes.empty() ? 0 : zip_source_read(buffer, &bytes[0], st.size);
    ok = got >= 0 && static_cast<zip_uint64_t>(got) == st.size;
    zip_source_close(buffer);
  }
  zip_source_free(buffer);
  if (!ok) reportError(-1, "Cannot read back the package archive");
  return ok;
}

}  // namespace

bool writePackageArchive(const std::string& folder, const std::string& destination, std::string& written) {
  written.clear();
  std::string bytes;
  if (!buildArchive(folder, bytes)) return false;
  int failure = 0;
  PublishStep step = writeFileWhole(
      destination, PublishPolicy::kNumberedNeverReplace,
      [&bytes](const FileDrain& drain) { return drain(bytes); }, written, failure);
  std::unique_ptr<char[]> destinationFolder(GetDirFromFullPath(destination.c_str()));
  std::string why = writeFailureText(failure, destinationFolder[0] ? destinationFolder.get() : ".");
  if (step == PublishStep::kCreate) {
    reportError(-1, "Cannot create a file beside '%s': %s", destination.c_str(), why.c_str());
  } else if (step != PublishStep::kDone) {
    reportError(-1, "Cannot write the package '%s': %s", destination.c_str(), why.c_str());
  }
  return step == PublishStep::kDone;
}
