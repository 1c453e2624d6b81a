// Runs a fuzz target over every file of the given folders (or the given
// files), so that the seed corpus of each target is replayed under CTest
// with whatever sanitizers the build uses.
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

static bool readFile(const std::string& path, std::vector<uint8_t>& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out.clear();
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return true;
}

static int runPath(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    std::fprintf(stderr, "replay: cannot open %s\n", path.c_str());
    return 1;
  }
  if (S_ISDIR(st.st_mode)) {
    DIR* d = opendir(path.c_str());
    if (!d) return 1;
    int count = 0;
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::string sub = path + "/" + e->d_name;
      if (runPath(sub) != 0) {
        closedir(d);
        return 1;
      }
      ++count;
    }
    closedir(d);
    return 0;
  }
  std::vector<uint8_t> data;
  if (!readFile(path, data)) return 1;
  LLVMFuzzerTestOneInput(data.data(), data.size());
  return 0;
}

int main(int argc, char** argv) {
  int files = 0;
  for (int i = 1; i < argc; ++i) {
    if (runPath(argv[i]) != 0) return 1;
    ++files;
  }
  std::printf("replayed %d corpus path(s)\n", files);
  return 0;
}
