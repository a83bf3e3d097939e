/*
 * Opens a shared library through the platform's loader, looks up its entry points once while
 * loading, and unloads it on destruction. The pointers it hands out lead into the library's code,
 * so the object must outlive the modules created from it.
 */
#include "host/module_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace host {

namespace {

#if defined(_WIN32)
void* openLibrary(const std::string& path, std::string* error) {
  HMODULE handle = LoadLibraryA(path.c_str());
  if (handle == nullptr && error != nullptr)
    *error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
  return reinterpret_cast<void*>(handle);
}
void* findSymbol(void* handle, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
void closeLibrary(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
#else
void* openLibrary(const std::string& path, std::string* error) {
  // RTLD_NOW makes an unresolved function fail here instead of at its first call; RTLD_LOCAL keeps
  // libraries that export the same names from resolving to one another.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr && error != nullptr) *error = dlerror();
  return handle;
}
void* findSymbol(void* handle, const char* name) { return dlsym(handle, name); }
void closeLibrary(void* handle) { dlclose(handle); }
#endif

}  // namespace

std::unique_ptr<ModuleLibrary> ModuleLibrary::load(const std::string& path, std::string* error) {
  void* handle = openLibrary(path, error);
  if (handle == nullptr) return nullptr;
  return std::unique_ptr<ModuleLibrary>(new ModuleLibrary(handle, path));
}

ModuleLibrary::ModuleLibrary(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {
  // A missing export leaves its pointer null, which is how the host tells a modern library from a
  // legacy one. handle_ is already set, as symbol() needs.
  getProperties_ = reinterpret_cast<GetModulePropertiesFn>(symbol("getModuleProperties"));
  makeModule_ = reinterpret_cast<MakeModuleFn>(symbol("makeModule"));
  legacyMain_ = reinterpret_cast<LegacyMainFn>(symbol("main"));
}

ModuleLibrary::~ModuleLibrary() { closeLibrary(handle_); }

void* ModuleLibrary::symbol(const char* name) const { return findSymbol(handle_, name); }

std::string libraryFileName(const std::string& moduleName) {
#if defined(_WIN32)
  return moduleName + ".dll";
#else
  return moduleName + ".so";
#endif
}

}  // namespace host
