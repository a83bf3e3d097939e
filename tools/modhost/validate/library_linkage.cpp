/*
 * Chooses the reader by what the bytes hold, ELF before PE, never by the file's name. isPeFile
 * shares the PE test but gives it only the head of the file.
 */
#include "library_linkage.h"

#include <fstream>

#include "elf_linkage.h"
#include "pe_linkage.h"

namespace validate {

bool readLibraryLinkage(const std::string& path, LibraryLinkage& linkage, std::string* error) {
  FileBytes file;
  if (!file.load(path, error)) return false;
  if (isElfFile(file)) {
    readElfLinkage(file, linkage);
    return true;
  }
  if (isPeImage(file)) {
    readPeLinkage(file, linkage);
    return true;
  }
  if (error != nullptr) *error = "neither an ELF shared object nor a PE DLL";
  return false;
}

bool isPeFile(const std::string& path) {
  // The headers lie within the first few kilobytes; reading only those keeps this cheap.
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> head(4096);
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  // A file shorter than 4096 bytes, or one that did not open (count 0), must not be judged with
  // the vector's zero padding.
  head.resize(static_cast<size_t>(in.gcount()));
  return isPeImage(FileBytes(std::move(head)));
}

}  // namespace validate
