/*
 * Reads the export and import tables out of a 32-bit PE file and records them in a LibraryLinkage.
 * readPeLinkage builds a PeImage and calls read, which walks the headers, fills directories_ and
 * sections_, then runs the readers for exports, imports and delay-load imports. The tables hold
 * addresses relative to the image base, so their lookups go through fileOffset, which needs
 * sections_ already filled. Failures are added as text to linkage.problems, and whatever was
 * gathered before one stays in the linkage.
 */
#include "pe_linkage.h"

#include <algorithm>
#include <cstdio>

namespace validate {
namespace {

// PE32 constants the reader uses (from the PE/COFF format).
constexpr uint16_t kMachine386 = 0x14c;
constexpr uint16_t kCharacteristicDll = 0x2000;
constexpr uint16_t kOptionalMagicPe32 = 0x10b;
constexpr uint32_t kSectionExecutable = 0x20000000;  // IMAGE_SCN_MEM_EXECUTE
// Indices into the optional header's data directory table; each must stay below 16, the length of
// directories_.
constexpr uint32_t kExportDirectory = 0, kImportDirectory = 1, kDelayImportDirectory = 13;
// Bounds on what a sane DLL holds, so that a garbage table cannot make the reader loop long.
constexpr uint32_t kMaxEntries = 1u << 16;

struct Section {
  uint32_t address, virtualSize, rawOffset, rawSize, characteristics;
};

struct Directory {
  uint32_t address = 0, size = 0;
};

class PeImage {
 public:
  PeImage(const FileBytes& file, LibraryLinkage& linkage) : file_(file), linkage_(linkage) {}

  void read() {
    uint32_t pe = 0;
    uint16_t machine = 0, sectionCount = 0, optionalSize = 0, characteristics = 0, magic = 0;
    file_.u32(0x3c, pe);
    // The 4-byte signature precedes a 20-byte COFF header, so pe = 0x80 gives coff 0x84 and
    // optional 0x98. The 64-bit sums keep a huge pe from wrapping.
    const uint64_t coff = uint64_t(pe) + 4, optional = coff + 20;
    if (!file_.u16(coff, machine) || !file_.u16(coff + 2, sectionCount) ||
        !file_.u16(coff + 16, optionalSize) || !file_.u16(coff + 18, characteristics) ||
        !file_.u16(optional, magic))
      return problem("the PE header is cut short");
    // A wrong machine or a missing DLL flag is recorded and reading goes on; a wrong magic stops
    // it, because PE32+ keeps its fields at other offsets.
    if (machine != kMachine386) problem("not built for 32-bit x86 (PE machine " + hex(machine) + ")");
    if (!(characteristics & kCharacteristicDll)) problem("not a DLL (the image is marked as a program)");
    if (magic != kOptionalMagicPe32)
      return problem("not a PE32 image (optional header magic " + hex(magic) + ")");
    uint32_t directoryCount = 0;
    if (!file_.u32(optional + 28, imageBase_) || !file_.u32(optional + 92, directoryCount))
      return problem("the PE optional header is cut short");
    // Entries are limited by the declared count, the array and the header's own size: with
    // optionalSize 224, 96 + 8 * 16 just fits all 16. Entries not read stay zero, which the table
    // readers take as absent.
    for (uint32_t d = 0; d < std::min<uint32_t>(directoryCount, 16) && 96 + 8 * (d + 1) <= optionalSize;
         ++d) {
      Directory& directory = directories_[d];
      if (!file_.u32(optional + 96 + 8 * d, directory.address) ||
          !file_.u32(optional + 100 + 8 * d, directory.size))
        return problem("the PE data directories are cut short");
    }
    const uint64_t sections = optional + optionalSize;
    for (uint32_t s = 0; s < sectionCount; ++s) {
      const uint64_t at = sections + 40ull * s;
      Section section{};
      if (!file_.u32(at + 8, section.virtualSize) || !file_.u32(at + 12, section.address) ||
          !file_.u32(at + 16, section.rawSize) || !file_.u32(at + 20, section.rawOffset) ||
          !file_.u32(at + 36, section.characteristics))
        return problem("the PE section table is cut short");
      sections_.push_back(section);
    }
    // Sections must be loaded by now. A problem in one reader ends only that reader, so the next
    // ones still run.
    readExports();
    readImports();
    readDelayImports();
  }

 private:
  static std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
  }
  void problem(const std::string& text) { linkage_.problems.push_back(text); }

  const Section* sectionOf(uint32_t rva) const {
    // Takes the larger size, as either may exceed the other; the first match wins.
    for (const Section& s : sections_)
      if (rva >= s.address && rva - s.address < std::max(s.virtualSize, s.rawSize)) return &s;
    return nullptr;
  }
  // The file offset of an address relative to the image base, through the section holding it.
  bool fileOffset(uint32_t rva, uint64_t& offset) const {
    const Section* s = sectionOf(rva);
    // Past rawSize a section exists only in memory. With address 0x1000, rawOffset 0x400 and
    // rawSize 0x200, 0x1010 maps to 0x410 while 0x1200 has no file offset.
    if (s == nullptr || rva - s->address >= s->rawSize) return false;
    offset = uint64_t(s->rawOffset) + (rva - s->address);
    return true;
  }
  bool u32At(uint32_t rva, uint32_t& out) const {
    uint64_t at = 0;
    return fileOffset(rva, at) && file_.u32(at, out);
  }
  bool textAt(uint32_t rva, std::string& out) const {
    uint64_t at = 0;
    return fileOffset(rva, at) && file_.text(at, out);
  }

  void readExports() {
    const Directory& directory = directories_[kExportDirectory];
    if (directory.address == 0) return;
    uint32_t functionCount = 0, nameCount = 0, functions = 0, names = 0, ordinals = 0;
    if (!u32At(directory.address + 20, functionCount) || !u32At(directory.address + 24, nameCount) ||
        !u32At(directory.address + 28, functions) || !u32At(directory.address + 32, names) ||
        !u32At(directory.address + 36, ordinals))
      return problem("the export directory is not in the file");
    if (functionCount > kMaxEntries || nameCount > kMaxEntries)
      return problem("an export table of absurd size");
    // Marks the function slots reached by a name, so the last loop can count the rest; two names
    // may share a slot.
    std::vector<bool> named(functionCount, false);
    for (uint32_t i = 0; i < nameCount; ++i) {
      uint32_t nameRva = 0;
      uint64_t ordinalAt = 0;
      uint16_t ordinal = 0;
      std::string name;
      if (!u32At(names + 4 * i, nameRva) || !textAt(nameRva, name) ||
          !fileOffset(ordinals + 2 * i, ordinalAt) || !file_.u16(ordinalAt, ordinal))
        return problem("an exported name is not in the file");
      uint32_t target = 0;
      // The stored ordinal is a zero-based index into the function table, without the directory's
      // ordinal base.
      if (ordinal >= functionCount || !u32At(functions + 4 * ordinal, target))
        return problem("the export \"" + name + "\" names no function");
      named[ordinal] = true;
      // An address inside the export directory forwards the name to another DLL.
      const bool forwarded = target >= directory.address && target - directory.address < directory.size;
      const Section* section = sectionOf(target);
      // Data exports and forwarders are listed too, with code false.
      const bool code = !forwarded && section != nullptr && (section->characteristics & kSectionExecutable);
      linkage_.exports.push_back({name, code});
    }
    for (uint32_t f = 0; f < functionCount; ++f) {
      uint32_t target = 0;
      // A zero target is an unused slot: with 5 slots, 3 named and 1 zero, the count grows by 1.
      if (!named[f] && u32At(functions + 4 * f, target) && target != 0) ++linkage_.ordinalOnlyExports;
    }
  }

  // Counts the entries of a zero-terminated array of 32-bit thunks.
  int thunkCount(uint32_t rva) const {
    // An unreadable address ends the count just as a zero does, and kMaxEntries caps it; no
    // problem is reported.
    int count = 0;
    for (uint32_t value = 0;
         count < static_cast<int>(kMaxEntries) && u32At(rva + 4 * count, value) && value != 0;)
      ++count;
    return count;
  }

  void readImports() {
    const Directory& directory = directories_[kImportDirectory];
    if (directory.address == 0) return;
    for (uint32_t i = 0; i < kMaxEntries; ++i) {
      const uint32_t at = directory.address + 20 * i;
      uint32_t lookup = 0, name = 0, thunks = 0;
      if (!u32At(at, lookup) || !u32At(at + 12, name) || !u32At(at + 16, thunks))
        return problem("the import directory is not in the file");
      if (name == 0 && thunks == 0) return;
      std::string library;
      if (!textAt(name, library)) return problem("an imported DLL's name is not in the file");
      // The lookup table is preferred because binding can overwrite the address table at thunks; a
      // zero lookup leaves only the latter.
      linkage_.imports.push_back({library, thunkCount(lookup != 0 ? lookup : thunks)});
    }
  }

  void readDelayImports() {
    const Directory& directory = directories_[kDelayImportDirectory];
    if (directory.address == 0) return;
    for (uint32_t i = 0; i < kMaxEntries; ++i) {
      const uint32_t at = directory.address + 32 * i;
      uint32_t attributes = 0, name = 0, names = 0;
      if (!u32At(at, attributes) || !u32At(at + 4, name) || !u32At(at + 16, names))
        return problem("the delay-load import directory is not in the file");
      if (name == 0) return;
      // Old descriptors hold addresses, not addresses relative to the image base.
      const uint32_t base = (attributes & 1) ? 0 : imageBase_;
      std::string library;
      if (!textAt(name - base, library)) return problem("a delay-loaded DLL's name is not in the file");
      linkage_.imports.push_back({library, names != 0 ? thunkCount(names - base) : 0});
    }
  }

  const FileBytes& file_;
  LibraryLinkage& linkage_;
  uint32_t imageBase_ = 0;
  Directory directories_[16];
  std::vector<Section> sections_;
};

}  // namespace

// Each read runs only if those before it succeeded. Machine and optional header magic are not
// tested here, so a PE32+ image passes and is turned down in read.
bool isPeImage(const FileBytes& file) {
  uint16_t mz = 0;
  uint32_t pe = 0, signature = 0;
  return file.u16(0, mz) && mz == 0x5a4d && file.u32(0x3c, pe) && file.u32(pe, signature) &&
         signature == 0x00004550;  // "MZ", then "PE\0\0" where e_lfanew points
}

void readPeLinkage(const FileBytes& file, LibraryLinkage& linkage) {
  // Set before reading, so both stand even when read stops early.
  linkage.windows = true;
  linkage.format = "PE32 i386 DLL";
  PeImage(file, linkage).read();
}

}  // namespace validate
