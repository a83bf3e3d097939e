// The dynamic linking view of an ELF32 file, as the loader sees it through its program headers
// and dynamic segment (section headers may be stripped and are not read).
#pragma once

#include "file_bytes.h"
#include "library_linkage.h"

namespace validate {

bool isElfFile(const FileBytes& file);
void readElfLinkage(const FileBytes& file, LibraryLinkage& linkage);

}  // namespace validate
