/*
 * Recognises PE and ELF files by their first bytes and fills a BinaryInfo from their headers,
 * tables and strings without loading anything. readBinaryFile and readBinaryStream gather the
 * whole file into memory and hand it to readBinary, which picks readPe on an MZ start or readElf
 * on the ELF magic. Every field goes through Bytes, so a read past the buffer becomes a false
 * result or a cleared ok flag rather than a stray access. Each reader settles the format first,
 * then maps addresses to file offsets through its section or segment list before following export,
 * import and dynamic tables. Names pass through keep, which caps them by count and total size,
 * while note records only the first problem met.
 */
#include "binfile/binfile.h"

#include <cstdio>
#include <cstring>

namespace {

// Longest name taken from a string table; a longer one is cut there.
const size_t kMaxName = 4096;
// At most this many names of either kind are kept, whatever the tables claim.
const size_t kMaxNames = 65536;

// Reads fixed-size little- or big-endian fields, refusing any that would pass the end.
struct Bytes {
  const unsigned char* data;
  size_t size;
  bool bigEndian;

  // Compares the length against the room left after the offset instead of adding the two, so a
  // huge offset or length cannot wrap around: with size 100, offset 90 and length 20, 20 is not at
  // most 10 and the read is refused.
  bool has(uint64_t offset, uint64_t length) const { return offset <= size && length <= size - offset; }
  bool field(uint64_t offset, int width, uint64_t* value) const {
    if (!has(offset, static_cast<uint64_t>(width))) return false;
    uint64_t v = 0;
    for (int i = 0; i < width; ++i) {
      // Either way the most significant byte is taken first and shifted up; for little-endian
      // bytes 0x34 0x12 of width 2 this picks 0x12, then 0x34, giving 0x1234.
      const unsigned char byte = data[offset + (bigEndian ? i : width - 1 - i)];
      v = (v << 8) | byte;
    }
    *value = v;
    return true;
  }
  // Only ever clears `ok` and returns 0 on failure, so a caller can chain several reads and test
  // the flag once afterwards.
  uint64_t get(uint64_t offset, int width, bool* ok) const {
    uint64_t v = 0;
    if (!field(offset, width, &v)) *ok = false;
    return v;
  }
  // A NUL-ended string at `offset`, bounded by `end` and kMaxName; false when it does
  // not start inside the file.
  bool text(uint64_t offset, uint64_t end, std::string* out) const {
    if (end > size) end = size;
    if (offset >= end) return false;
    const unsigned char* start = data + offset;
    size_t limit = static_cast<size_t>(end - offset);
    if (limit > kMaxName) limit = kMaxName;
    const void* nul = std::memchr(start, 0, limit);
    const size_t length = nul ? static_cast<size_t>(static_cast<const unsigned char*>(nul) - start) : limit;
    out->assign(reinterpret_cast<const char*>(start), length);
    return true;
  }
};

// The first problem met is the one reported; later ones are dropped.
void note(BinaryInfo* info, const std::string& problem) {
  if (info->problem.empty()) info->problem = problem;
}

// Adds a name to `list` unless the names kept so far would outgrow a few times the file:
// tables can point many entries at one long string. False when it was not kept.
bool keep(BinaryInfo* info, std::vector<std::string>* list, const std::string& name, size_t fileSize) {
  // With a 1000-byte file the names kept may total at most 4 * 1000 + 4096 = 8096 characters
  // across exports and imports together, since nameBytes is shared.
  if (list->size() >= kMaxNames || info->nameBytes + name.size() > 4 * fileSize + kMaxName) {
    note(info, "its tables name more than the file can hold");
    return false;
  }
  info->nameBytes += name.size();
  list->push_back(name);
  return true;
}

// --- PE -------------------------------------------------------------------------------

struct Section {
  uint32_t address, virtualSize, rawSize, rawOffset;
};

// Values from the PE header's Machine field; an unknown one returns null and leaves machineName
// empty.
const char* peMachine(uint32_t machine) {
  switch (machine) {
    case 0x14c:
      return "x86";
    case 0x8664:
      return "x64";
    case 0xaa64:
      return "ARM64";
    case 0x1c4:
      return "ARM";
    case 0x200:
      return "IA-64";
    default:
      return nullptr;
  }
}

struct PeImage {
  Bytes bytes;
  std::vector<Section> sections;
  uint32_t headersSize;

  // The file offset of a relative virtual address, or false when no byte of the file
  // holds it.
  bool offsetOf(uint64_t rva, uint64_t* offset) const {
    // Offsets below SizeOfHeaders fall in the headers, which sit at the same place in the file and
    // in memory.
    if (rva < headersSize) {
      *offset = rva;
      return rva < bytes.size;
    }
    // The first section whose raw span holds the address wins. With address 0x1000, rawSize 0x200
    // and rawOffset 0x400, address 0x1010 maps to 0x410, while 0x1200 lies past the raw data and
    // matches no byte here.
    for (const Section& s : sections) {
      const uint64_t span = s.rawSize;  // bytes beyond the raw data are zeros in memory, not in the file
      if (rva >= s.address && rva - s.address < span) {
        *offset = uint64_t{s.rawOffset} + (rva - s.address);
        return *offset < bytes.size;
      }
    }
    return false;
  }
  bool name(uint64_t rva, std::string* out) const {
    uint64_t offset;
    return offsetOf(rva, &offset) && bytes.text(offset, bytes.size, out);
  }
};

// Only the export names are read, through the name pointer table, not ordinals or addresses;
// exportsRead turns true once the directory's counts are read, even if a later name fails.
void readPeExports(const PeImage& pe, uint64_t rva, BinaryInfo* info) {
  uint64_t dir;
  bool ok = true;
  if (!pe.offsetOf(rva, &dir)) return note(info, "the export table lies outside the file");
  // NumberOfNames and AddressOfNames of the export directory.
  const uint64_t count = pe.bytes.get(dir + 24, 4, &ok);
  const uint64_t namesRva = pe.bytes.get(dir + 32, 4, &ok);
  if (!ok) return note(info, "the export table is cut short");
  info->exportsRead = true;
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t slot, nameRva;
    std::string name;
    // The i-th name pointer is a 4-byte address at namesRva + 4 * i, which must itself map into
    // the file before the name it points to is read.
    if (!pe.offsetOf(namesRva + 4 * i, &slot) || !pe.bytes.field(slot, 4, &nameRva) || !pe.name(nameRva, &name))
      return note(info, "the export table names lie outside the file");
    if (!keep(info, &info->exports, name, pe.bytes.size)) return;
  }
}

// Import descriptors are `stride` bytes with the DLL's name at `nameField`; a zero name
// ends the table. Delay-load descriptors of the oldest kind hold a virtual address rather
// than a relative one (their first field's low bit clear).
void readPeImports(const PeImage& pe, uint64_t rva, int stride, int nameField, bool delayed, uint64_t imageBase,
                   BinaryInfo* info) {
  uint64_t dir;
  if (!pe.offsetOf(rva, &dir)) return note(info, "the import table lies outside the file");
  // No count bounds this loop: it ends on a zero name, on a descriptor that runs past the file, or
  // when keep refuses a name.
  for (uint64_t at = dir;; at += static_cast<uint64_t>(stride)) {
    uint64_t attributes = 0, nameRva = 0;
    if (!pe.bytes.field(at + nameField, 4, &nameRva) || (delayed && !pe.bytes.field(at, 4, &attributes)))
      return note(info, "the import table is cut short");
    if (nameRva == 0) return;
    // With an image base of 0x10000000, an old-style name at 0x10003000 becomes the relative
    // 0x3000 that offsetOf expects.
    if (delayed && (attributes & 1) == 0 && nameRva >= imageBase) nameRva -= imageBase;
    std::string name;
    if (!pe.name(nameRva, &name)) return note(info, "an imported DLL's name lies outside the file");
    if (!keep(info, &info->imports, name, pe.bytes.size)) return;
  }
}

// Fills format, processor, width and library flag from the headers, builds the section list, then
// reads the export, import and delay-load import directories.
void readPe(const Bytes& b, BinaryInfo* info) {
  bool ok = true;
  // The offset of the PE header sits at 0x3c in the MZ header.
  const uint64_t header = b.get(0x3c, 4, &ok);
  if (!ok || !b.has(header, 24)) {
    info->format = BinaryFormat::Truncated;
    info->formatName = "PE";
    return note(info, "the file ends before its PE header");
  }
  // Such a file returns with format still Unknown and no problem noted.
  if (std::memcmp(b.data + header, "PE\0\0", 4) != 0) return;  // an MZ file of another kind
  info->format = BinaryFormat::Pe;
  info->formatName = "PE";
  info->machine = static_cast<uint32_t>(b.get(header + 4, 2, &ok));
  const uint64_t sectionCount = b.get(header + 6, 2, &ok);
  const uint64_t optionalSize = b.get(header + 20, 2, &ok);
  // Bit 0x2000 of the Characteristics field marks a DLL.
  info->library = (b.get(header + 22, 2, &ok) & 0x2000) != 0;
  if (const char* m = peMachine(info->machine)) info->machineName = m;
  const uint64_t optional = header + 24;
  uint64_t magic = 0;
  if (!b.field(optional, 2, &magic) || !b.has(optional, optionalSize)) {
    info->format = BinaryFormat::Truncated;
    return note(info, "the file ends inside its PE optional header");
  }
  // Magic 0x20b is PE32+ and 0x10b is PE32; they differ in where the image base and data
  // directories sit.
  const bool plus = magic == 0x20b;
  if (!plus && magic != 0x10b) return note(info, "the PE optional header is of an unknown kind");
  info->formatName = plus ? "PE32+" : "PE32";
  info->bits = plus ? 64 : 32;
  const uint64_t imageBase = plus ? b.get(optional + 24, 8, &ok) : b.get(optional + 28, 4, &ok);
  // SizeOfHeaders, read from offset 60 of the optional header, bounds the header range offsetOf
  // maps one to one.
  PeImage pe{b, {}, static_cast<uint32_t>(b.get(optional + 60, 4, &ok))};
  const uint64_t directoryCount = b.get(optional + (plus ? 108 : 92), 4, &ok);
  const uint64_t directories = optional + (plus ? 112 : 96);
  if (!ok) {
    info->format = BinaryFormat::Truncated;
    return note(info, "the file ends inside its PE optional header");
  }
  const uint64_t table = optional + optionalSize;
  // At most 65535 entries of 40 bytes, so the product cannot overflow.
  if (!b.has(table, sectionCount * 40)) {
    info->format = BinaryFormat::Truncated;
    return note(info, "the file ends inside its section table");
  }
  for (uint64_t i = 0; i < sectionCount; ++i) {
    const uint64_t s = table + 40 * i;
    const Section section{static_cast<uint32_t>(b.get(s + 12, 4, &ok)), static_cast<uint32_t>(b.get(s + 8, 4, &ok)),
                          static_cast<uint32_t>(b.get(s + 16, 4, &ok)), static_cast<uint32_t>(b.get(s + 20, 4, &ok))};
    // Windows refuses an image whose sections' data lies past its end: it was cut short.
    if (section.rawSize > 0 && !b.has(section.rawOffset, section.rawSize)) {
      info->format = BinaryFormat::Truncated;
      return note(info, "the file ends before its sections do");
    }
    pe.sections.push_back(section);
  }
  // A directory the header claims but does not hold reads as absent.
  auto directory = [&](uint64_t index) -> uint64_t {
    uint64_t rva = 0;
    // A zero address means absent, so callers skip a directory both when it is beyond
    // NumberOfRvaAndSizes and when it is empty.
    if (index >= directoryCount || !b.field(directories + 8 * index, 4, &rva)) return 0;
    return rva;
  };
  // Directories 0, 1 and 13 are exports, imports and delay-load imports; imports use 20-byte
  // descriptors with the name at 12, delay-load ones 32 bytes with the name at 4.
  if (uint64_t rva = directory(0)) readPeExports(pe, rva, info);
  if (uint64_t rva = directory(1)) readPeImports(pe, rva, 20, 12, false, imageBase, info);
  if (uint64_t rva = directory(13)) readPeImports(pe, rva, 32, 4, true, imageBase, info);
}

// --- ELF ------------------------------------------------------------------------------

const char* elfMachine(uint32_t machine) {
  switch (machine) {
    case 3:
      return "i386";
    case 62:
      return "x86-64";
    case 183:
      return "AArch64";
    case 40:
      return "ARM";
    case 8:
      return "MIPS";
    case 20:
      return "PowerPC";
    case 21:
      return "PowerPC64";
    case 243:
      return "RISC-V";
    default:
      return nullptr;
  }
}

struct Segment {
  uint64_t type, offset, address, fileSize;
};

struct ElfImage {
  Bytes bytes;
  bool wide;  // ELF64
  std::vector<Segment> segments;

  // The size of addresses and offsets: 8 bytes in ELF64, 4 in ELF32.
  int word() const { return wide ? 8 : 4; }
  bool offsetOf(uint64_t address, uint64_t* offset) const {
    for (const Segment& s : segments) {
      // Only PT_LOAD segments (type 1) map addresses, and only over the bytes they hold in the
      // file.
      if (s.type == 1 && address >= s.address && address - s.address < s.fileSize) {
        *offset = s.offset + (address - s.address);
        return *offset < bytes.size;
      }
    }
    return false;
  }
};

// Reads defined global and weak names from the dynamic symbol table, found by scanning the section
// headers.
void readElfSymbols(const ElfImage& elf, uint64_t sectionsAt, uint64_t entrySize, uint64_t count, BinaryInfo* info) {
  const Bytes& b = elf.bytes;
  bool ok = true;
  if (sectionsAt == 0 || count == 0) return;
  // The minimum entry size keeps every field read below inside its own section header.
  if (entrySize < (elf.wide ? 64u : 40u) || !b.has(sectionsAt, entrySize * count))
    return note(info, "the section table lies outside the file");
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t s = sectionsAt + i * entrySize;
    // Section type 11 is SHT_DYNSYM.
    if (b.get(s + 4, 4, &ok) != 11) continue;  // not the dynamic symbol table
    const uint64_t offset = b.get(s + (elf.wide ? 24 : 16), elf.word(), &ok);
    const uint64_t size = b.get(s + (elf.wide ? 32 : 20), elf.word(), &ok);
    // sh_link gives the index of the string table that holds the symbols' names.
    const uint64_t link = b.get(s + (elf.wide ? 40 : 24), 4, &ok);
    if (link >= count) return note(info, "the dynamic symbol table names no string table");
    const uint64_t t = sectionsAt + link * entrySize;
    const uint64_t strings = b.get(t + (elf.wide ? 24 : 16), elf.word(), &ok);
    const uint64_t stringsSize = b.get(t + (elf.wide ? 32 : 20), elf.word(), &ok);
    if (!ok || !b.has(offset, size) || !b.has(strings, stringsSize))
      return note(info, "the dynamic symbol table lies outside the file");
    info->exportsRead = true;
    const uint64_t symbolSize = elf.wide ? 24 : 16;
    // A trailing partial entry is ignored, and index 0, the null symbol, is skipped by its zero
    // name.
    for (uint64_t at = offset; at + symbolSize <= offset + size; at += symbolSize) {
      const uint64_t name = b.get(at, 4, &ok);
      const uint64_t infoByte = b.get(at + (elf.wide ? 4 : 12), 1, &ok);
      const uint64_t section = b.get(at + (elf.wide ? 6 : 14), 2, &ok);
      const uint64_t binding = infoByte >> 4;
      // Section index 0 marks an undefined symbol, one the file imports; binding 1 is global and 2
      // weak, so local symbols are left out.
      if (section == 0 || (binding != 1 && binding != 2) || name == 0) continue;
      std::string text;
      if (b.text(strings + name, strings + stringsSize, &text) && !keep(info, &info->exports, text, b.size)) return;
    }
    // Only the first SHT_DYNSYM section found is read.
    return;
  }
}

// Collects DT_NEEDED names and the run path from a PT_DYNAMIC segment, whose string offsets only
// make sense once DT_STRTAB is known, so it gathers every tag first and resolves names afterwards.
void readElfDynamic(const ElfImage& elf, const Segment& dynamic, BinaryInfo* info) {
  const Bytes& b = elf.bytes;
  const uint64_t entry = 2 * static_cast<uint64_t>(elf.word());
  if (!b.has(dynamic.offset, dynamic.fileSize)) return note(info, "the dynamic section lies outside the file");
  std::vector<uint64_t> needed;
  uint64_t strtab = 0, strsz = 0, rpath = 0, runpath = 0;
  bool hasRpath = false, hasRunpath = false;
  for (uint64_t at = dynamic.offset; at + entry <= dynamic.offset + dynamic.fileSize; at += entry) {
    bool ok = true;
    const uint64_t tag = b.get(at, elf.word(), &ok);
    const uint64_t value = b.get(at + elf.word(), elf.word(), &ok);
    // Tag 0, DT_NULL, ends the dynamic array.
    if (!ok || tag == 0) break;
    // Tags 1, 5, 10, 15 and 29 are DT_NEEDED, DT_STRTAB, DT_STRSZ, DT_RPATH and DT_RUNPATH.
    if (tag == 1 && needed.size() < kMaxNames) needed.push_back(value);
    if (tag == 5) strtab = value;
    if (tag == 10) strsz = value;
    if (tag == 15) rpath = value, hasRpath = true;
    if (tag == 29) runpath = value, hasRunpath = true;
  }
  uint64_t strings;
  // With nothing to name there is no need for the string table, so an absent one goes unreported.
  if (needed.empty() && !hasRpath && !hasRunpath) return;
  // DT_STRTAB holds a virtual address, so it must be mapped through the loadable segments.
  if (!elf.offsetOf(strtab, &strings)) return note(info, "the dynamic string table lies outside the file");
  // A DT_STRSZ larger than what is left of the file is clamped to the file's end; strings is below
  // the file size here, so the subtraction cannot wrap.
  const uint64_t end = strsz > b.size - strings ? b.size : strings + strsz;
  std::string text;
  for (uint64_t n : needed) {
    if (!b.text(strings + n, end, &text)) return note(info, "a needed library's name lies outside the file");
    if (!keep(info, &info->imports, text, b.size)) return;
  }
  // The loader ignores DT_RPATH when DT_RUNPATH is there.
  if ((hasRunpath || hasRpath) && b.text(strings + (hasRunpath ? runpath : rpath), end, &text)) {
    // Splits on every colon, keeping empty parts: "a::b" gives "a", "" and "b".
    size_t start = 0;
    for (size_t colon; (colon = text.find(':', start)) != std::string::npos; start = colon + 1)
      info->runPaths.push_back(text.substr(start, colon - start));
    info->runPaths.push_back(text.substr(start));
  }
}

void readElf(Bytes b, BinaryInfo* info) {
  // Set to Truncated first so every early return below reports a cut-short ELF; it becomes Elf
  // only once the program headers are read.
  info->format = BinaryFormat::Truncated;
  info->formatName = "ELF";
  if (b.size < 20) return note(info, "the file ends inside its ELF header");
  const unsigned char elfClass = b.data[4];
  if (elfClass != 1 && elfClass != 2) {
    info->format = BinaryFormat::Elf;
    return note(info, "the ELF header names an unknown class");
  }
  ElfImage elf{b, elfClass == 2, {}};
  // Byte 5 equal to 2 marks big-endian data; any other value is read as little-endian. Only the
  // copy in elf changes, which is why later reads go through e.
  elf.bytes.bigEndian = b.data[5] == 2;
  const Bytes& e = elf.bytes;
  info->formatName = elf.wide ? "ELF64" : "ELF32";
  info->bits = elf.wide ? 64 : 32;
  bool ok = true;
  // ELF type 3 is ET_DYN, a shared object.
  info->library = e.get(16, 2, &ok) == 3;
  info->machine = static_cast<uint32_t>(e.get(18, 2, &ok));
  if (const char* m = elfMachine(info->machine)) info->machineName = m;
  const int w = elf.word();
  const uint64_t programAt = e.get(elf.wide ? 32 : 28, w, &ok);
  const uint64_t sectionsAt = e.get(elf.wide ? 40 : 32, w, &ok);
  const uint64_t programSize = e.get(elf.wide ? 54 : 42, 2, &ok);
  const uint64_t programCount = e.get(elf.wide ? 56 : 44, 2, &ok);
  const uint64_t sectionSize = e.get(elf.wide ? 58 : 46, 2, &ok);
  const uint64_t sectionCount = e.get(elf.wide ? 60 : 48, 2, &ok);
  if (!ok) return note(info, "the file ends inside its ELF header");
  // The minimum entry size keeps each program header's fields inside its own entry.
  if (programCount > 0 && (programSize < (elf.wide ? 56u : 32u) || !e.has(programAt, programSize * programCount)))
    return note(info, "the file ends before its program headers do");
  for (uint64_t i = 0; i < programCount; ++i) {
    const uint64_t p = programAt + i * programSize;
    Segment s;
    s.type = e.get(p, 4, &ok);
    s.offset = e.get(p + (elf.wide ? 8 : 4), w, &ok);
    s.address = e.get(p + (elf.wide ? 16 : 8), w, &ok);
    s.fileSize = e.get(p + (elf.wide ? 32 : 16), w, &ok);
    // A loadable segment that reaches past the end: the file was cut short.
    if (s.type == 1 && !e.has(s.offset, s.fileSize)) return note(info, "the file ends before its loadable segments do");
    elf.segments.push_back(s);
  }
  info->format = BinaryFormat::Elf;
  // Every PT_DYNAMIC segment is read, each adding to the same lists.
  for (const Segment& s : elf.segments)
    if (s.type == 2) readElfDynamic(elf, s, info);
  readElfSymbols(elf, sectionsAt, sectionSize, sectionCount, info);
}

}  // namespace

BinaryInfo readBinary(const unsigned char* data, size_t size) {
  BinaryInfo info;
  Bytes b{data, size, false};
  // Anything that is neither MZ nor ELF returns a default BinaryInfo, format Unknown.
  if (size >= 2 && data[0] == 'M' && data[1] == 'Z') {
    readPe(b, &info);
  } else if (size >= 4 && std::memcmp(data,
                                      "\x7f"
                                      "ELF",
                                      4) == 0) {
    readElf(b, &info);
  }
  return info;
}

BinaryInfo readBinaryFile(const std::string& path, bool* readable) {
  return readBinaryStream(std::fopen(path.c_str(), "rb"), readable);
}

// Reads in 64 KiB chunks until fread returns nothing, closing the file whether or not a read
// failed, then parses whatever was gathered.
BinaryInfo readBinaryStream(FILE* file, bool* readable) {
  *readable = false;
  if (file == nullptr) return BinaryInfo();
  std::vector<unsigned char> bytes;
  unsigned char chunk[65536];
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.insert(bytes.end(), chunk, chunk + got);
  *readable = !std::ferror(file);
  std::fclose(file);
  return readBinary(bytes.data(), bytes.size());
}
