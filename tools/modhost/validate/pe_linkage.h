// The export and import tables of a PE32 image, as the Windows loader sees them.
#pragma once

#include "file_bytes.h"
#include "library_linkage.h"

namespace validate {

bool isPeImage(const FileBytes& file);
void readPeLinkage(const FileBytes& file, LibraryLinkage& linkage);

}  // namespace validate
