/*
 * Turns the raw bytes of a 32-bit x86 ELF shared object into the lists of libraries it needs and
 * names it exports. readElfLinkage checks the file's class and encoding, then hands over to
 * ElfImage, whose read() gathers the loadable segments before readDynamic follows any address,
 * because the dynamic tables are given by virtual address and need those segments to become file
 * offsets. Findings go straight into the caller's LibraryLinkage, so whatever was gathered before
 * a problem stopped the reading stays there beside the problem's text.
 */
#include "elf_linkage.h"

#include <algorithm>

namespace validate {
namespace {

// ELF32 constants the reader uses (from the System V ABI).
constexpr uint16_t kSharedObject = 3;    // e_type ET_DYN
constexpr uint16_t kMachine386 = 3;      // e_machine EM_386
constexpr uint32_t kLoadSegment = 1;     // PT_LOAD
constexpr uint32_t kDynamicSegment = 2;  // PT_DYNAMIC
constexpr uint32_t kNeeded = 1, kHash = 4, kStringTable = 5, kSymbolTable = 6, kStringTableSize = 10;
constexpr uint32_t kGnuHash = 0x6ffffef5;
constexpr uint32_t kSymbolSize = 16;
// Bounds on what a sane library holds, so that a garbage table cannot make the reader loop long.
constexpr uint32_t kMaxSymbols = 1u << 20;
constexpr uint32_t kMaxDynamicEntries = 1u << 16;

// Only the part of a loadable segment that has bytes in the file; the memory size is not kept,
// since addresses beyond fileSize have nothing to read.
struct Segment {
  uint32_t offset, address, fileSize;
};

class ElfImage {
 public:
  ElfImage(const FileBytes& file, LibraryLinkage& linkage) : file_(file), linkage_(linkage) {}

  void read() {
    uint16_t type = 0, machine = 0, headerSize = 0, headerCount = 0;
    uint32_t headerOffset = 0;
    if (!file_.u16(16, type) || !file_.u16(18, machine) || !file_.u32(28, headerOffset) ||
        !file_.u16(42, headerSize) || !file_.u16(44, headerCount))
      return problem("the ELF header is cut short");
    // A wrong type or machine is recorded without stopping, so the imports and exports can still
    // be listed; a header that cannot be read ends the work.
    if (type != kSharedObject) problem("not a shared object (ELF type " + std::to_string(type) + ")");
    if (machine != kMachine386)
      problem("not built for 32-bit x86 (ELF machine " + std::to_string(machine) + ")");
    // The file's own entry size is the stride of the loop below; 32 bytes is a full ELF32 program
    // header, and a larger one is stepped over correctly.
    if (headerSize < 32) return problem("program headers of " + std::to_string(headerSize) + " bytes");

    bool haveDynamic = false;
    uint32_t dynamicOffset = 0, dynamicSize = 0;
    for (uint32_t i = 0; i < headerCount; ++i) {
      // Computed in 64 bits so that a huge header offset runs past the end and is refused, where
      // 32 bits would wrap to the start of the file.
      const uint64_t at = uint64_t(headerOffset) + uint64_t(i) * headerSize;
      uint32_t kind = 0, offset = 0, address = 0, fileSize = 0;
      if (!file_.u32(at, kind) || !file_.u32(at + 4, offset) || !file_.u32(at + 8, address) ||
          !file_.u32(at + 16, fileSize))
        return problem("a program header lies past the end of the file");
      if (kind == kLoadSegment) segments_.push_back({offset, address, fileSize});
      if (kind == kDynamicSegment) {
        // Only noted here: loadable segments may follow this header, and readDynamic needs all of
        // them. With several dynamic segments the last one counts.
        haveDynamic = true;
        dynamicOffset = offset;
        dynamicSize = fileSize;
      }
    }
    if (!haveDynamic) return problem("no dynamic segment: nothing is exported");
    readDynamic(dynamicOffset, dynamicSize);
  }

 private:
  void problem(const std::string& text) { linkage_.problems.push_back(text); }

  // The file offset of a virtual address, through the loadable segment that holds it.
  bool fileOffset(uint32_t address, uint64_t& offset) const {
    for (const Segment& s : segments_) {
      // Comparing the difference avoids the overflow that address + fileSize could have. With a
      // segment at address 0x1000, offset 0x400 and size 0x200, address 0x1080 gives offset 0x480,
      // while 0x1200 is outside.
      if (address >= s.address && address - s.address < s.fileSize) {
        offset = uint64_t(s.offset) + (address - s.address);
        return true;
      }
    }
    return false;
  }

  void readDynamic(uint32_t offset, uint32_t size) {
    // Needed libraries are kept as string table indexes first, because their entries may come
    // before the one that locates the string table.
    std::vector<uint32_t> needed;
    uint32_t strings = 0, stringsSize = 0, symbols = 0, hash = 0, gnuHash = 0;
    bool haveSymbols = false, haveHash = false, haveGnuHash = false;
    for (uint32_t i = 0; i < std::min(size / 8, kMaxDynamicEntries); ++i) {
      uint32_t tag = 0, value = 0;
      if (!file_.u32(uint64_t(offset) + 8 * i, tag) || !file_.u32(uint64_t(offset) + 8 * i + 4, value))
        return problem("the dynamic segment lies past the end of the file");
      if (tag == 0) break;
      if (tag == kNeeded) needed.push_back(value);
      if (tag == kStringTable) strings = value;
      if (tag == kStringTableSize) stringsSize = value;
      if (tag == kSymbolTable) haveSymbols = true, symbols = value;
      if (tag == kHash) haveHash = true, hash = value;
      if (tag == kGnuHash) haveGnuHash = true, gnuHash = value;
    }
    uint64_t stringsAt = 0;
    if (!fileOffset(strings, stringsAt)) return problem("the dynamic string table is not in the file");
    // The lambda checks an index against the table's declared size, or, when that is zero or was
    // not given, only against the bounds that FileBytes::text applies.
    const auto name = [&](uint32_t index, std::string& out) {
      return (stringsSize == 0 || index < stringsSize) && file_.text(stringsAt + index, out);
    };
    for (uint32_t index : needed) {
      std::string library;
      if (!name(index, library)) return problem("a needed library's name is not in the string table");
      // ELF does not tie an undefined symbol to a library, so the function count per library stays
      // 0 and the total goes to undefinedSymbols.
      linkage_.imports.push_back({library, 0});
    }
    if (!haveSymbols) return problem("no dynamic symbol table");
    uint64_t symbolsAt = 0;
    if (!fileOffset(symbols, symbolsAt)) return problem("the dynamic symbol table is not in the file");
    uint32_t count = 0;
    // The symbol table entry carries no length, so the count comes from a hash table. DT_HASH is
    // preferred as it states the number outright; if it is present but unreadable, the GNU table
    // is not tried.
    if (!(haveHash ? countFromHash(hash, count) : haveGnuHash ? countFromGnuHash(gnuHash, count) : false))
      return problem("no readable symbol hash table: the symbols cannot be counted");
    // Entry 0 is the reserved null symbol of every ELF symbol table.
    for (uint32_t i = 1; i < count; ++i) {
      const uint64_t at = symbolsAt + uint64_t(i) * kSymbolSize;
      uint32_t nameIndex = 0;
      uint8_t info = 0, other = 0;
      uint16_t section = 0;
      if (!file_.u32(at, nameIndex) || !file_.u8(at + 12, info) || !file_.u8(at + 13, other) ||
          !file_.u16(at + 14, section))
        return problem("the dynamic symbol table lies past the end of the file");
      std::string symbol;
      if (!name(nameIndex, symbol)) return problem("a symbol's name is not in the string table");
      // An info byte of 0x12 splits into binding 1 and type 2, a global function.
      const int binding = info >> 4, type = info & 0xf, visibility = other & 3;
      if (section == 0) {  // undefined: taken from a needed library
        if (!symbol.empty()) ++linkage_.undefinedSymbols;
        continue;
      }
      const bool global = binding == 1 || binding == 2 || binding == 10;  // GLOBAL, WEAK, GNU_UNIQUE
      const bool visible = visibility == 0 || visibility == 3;            // DEFAULT, PROTECTED
      if (global && visible && !symbol.empty())
        linkage_.exports.push_back({symbol, type == 2 || type == 10});  // FUNC, GNU_IFUNC
    }
  }

  // DT_HASH: the chain count is the symbol count.
  bool countFromHash(uint32_t address, uint32_t& count) const {
    // The second word is the chain count, hence the + 4.
    uint64_t at = 0;
    return fileOffset(address, at) && file_.u32(at + 4, count) && count <= kMaxSymbols;
  }

  // DT_GNU_HASH: symbols below symbolOffset are not hashed; the last hashed symbol is found by
  // following the chain of the highest bucket to the entry whose low bit ends it.
  bool countFromGnuHash(uint32_t address, uint32_t& count) const {
    uint64_t at = 0;
    uint32_t buckets = 0, symbolOffset = 0, bloomWords = 0;
    if (!fileOffset(address, at) || !file_.u32(at, buckets) || !file_.u32(at + 4, symbolOffset) ||
        !file_.u32(at + 8, bloomWords) || buckets > kMaxSymbols || bloomWords > kMaxSymbols)
      return false;
    // Four header words (16 bytes) come first, then the bloom filter, whose words are 4 bytes each
    // in ELF32.
    const uint64_t bucketsAt = at + 16 + uint64_t(bloomWords) * 4;
    uint32_t last = 0;
    for (uint32_t b = 0; b < buckets; ++b) {
      uint32_t first = 0;
      if (!file_.u32(bucketsAt + uint64_t(b) * 4, first)) return false;
      // A bucket holds the index of the first symbol in its chain, or 0 when empty. Symbols are
      // sorted by bucket, so the highest start belongs to the last chain.
      last = std::max(last, first);
    }
    // No bucket points at a hashed symbol, so only the unhashed ones below symbolOffset are
    // counted. This also keeps i - symbolOffset below from wrapping.
    if (last < symbolOffset) {
      count = symbolOffset;
      return count <= kMaxSymbols;
    }
    const uint64_t chainsAt = bucketsAt + uint64_t(buckets) * 4;
    for (uint32_t i = last; i < kMaxSymbols; ++i) {
      uint32_t hashValue = 0;
      // Chain words start at symbolOffset, not at symbol 0. With symbolOffset 5 and last 9,
      // reading begins at word 4; if word 5 is the first odd one, i is 10 and the count 11.
      if (!file_.u32(chainsAt + uint64_t(i - symbolOffset) * 4, hashValue)) return false;
      if (hashValue & 1) {
        count = i + 1;
        return true;
      }
    }
    return false;
  }

  const FileBytes& file_;
  LibraryLinkage& linkage_;
  std::vector<Segment> segments_;
};

}  // namespace

bool isElfFile(const FileBytes& file) {
  uint32_t magic = 0;
  return file.u32(0, magic) && magic == 0x464c457fu;  // "\x7fELF"
}

void readElfLinkage(const FileBytes& file, LibraryLinkage& linkage) {
  // Zero is valid for neither field here, so a file too short to hold them fails the test below
  // without a separate check.
  uint8_t elfClass = 0, encoding = 0;
  file.u8(4, elfClass);
  file.u8(5, encoding);
  linkage.windows = false;
  linkage.format = "ELF32 i386 shared object";
  if (elfClass != 1 || encoding != 1) {
    linkage.format = "ELF";
    linkage.problems.push_back("not a 32-bit little-endian ELF file (class " + std::to_string(elfClass) +
                               ", encoding " + std::to_string(encoding) + ")");
    return;
  }
  ElfImage(file, linkage).read();
}

}  // namespace validate
