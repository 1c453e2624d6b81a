// The graphics pass of a program that keeps it in a module of its own: the
// pass, the page analysis and the drawing and image libraries that only
// they need are loaded when the first conversion with graphics starts, so
// that a text-only conversion, and every start of the program, costs
// nothing of them. The module is looked for at one path fixed when the
// program was built, relative to the program's own file: never in the
// working folder or through the environment, which the input could set.
#include "KVPdf/GraphicsPass.h"

#include <dlfcn.h>

#include "ResourceFolder.h"
#include "document/ErrorReport.h"

namespace {

using NewGraphicsPass = PageGraphics* (*)(const char*);

struct GraphicsModule {
  NewGraphicsPass entry = nullptr;
  std::string path;
  std::string failure;  // why it could not be loaded
};

// Loaded once, and kept to the end of the process.
GraphicsModule loadGraphicsModule() {
  GraphicsModule module;
  std::string folder = executableFolder();
  if (folder.empty()) {
    module.failure = "the program's own folder cannot be read";
    return module;
  }
  module.path = folder + "/" + LUMO_GRAPHICS_MODULE;
  void* handle = ::dlopen(module.path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    module.failure = why ? why : "it cannot be opened";
    return module;
  }
  module.entry = reinterpret_cast<NewGraphicsPass>(::dlsym(handle, "lumoNewGraphicsPass"));
  if (!module.entry) module.failure = "it has no graphics pass";
  return module;
}

}  // namespace

std::unique_ptr<PageGraphics> makeGraphicsPass(const std::string& pictureFolder) {
  static const GraphicsModule module = loadGraphicsModule();
  if (!module.entry) {
    reportError(-1, "the graphics module '%s' cannot be loaded: %s",
                module.path.empty() ? LUMO_GRAPHICS_MODULE : module.path.c_str(), module.failure.c_str());
    return nullptr;
  }
  return std::unique_ptr<PageGraphics>(module.entry(pictureFolder.c_str()));
}
