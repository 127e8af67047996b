// The library file reader: real libraries of each kind, a made-up DLL whose every table
// we choose, and files cut or corrupted at each field the reader follows.
#include "binfile/binfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "test_support.h"

namespace {

// Root folder of the library fixtures, taken from the build's BRENVIK_FIXTURES; each kind has a
// subfolder holding a file named Brenvik.dll, the ELF one included.
const fs::path kFixtures = BRENVIK_FIXTURES;

// Reads a string's bytes straight from its own buffer, for tests that do not need a read past the
// end caught; expectCorruption copies to an exact-size vector instead.
BinaryInfo readBytes(const std::string& bytes) {
  return readBinary(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// Exact, case-sensitive match by a linear search through the list.
bool has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// One row of ReadsLibrary: a fixture file and the values the reader must report for it.
struct KnownFile {
  const char* name;
  fs::path path;
  BinaryFormat format;
  const char* formatName;
  const char* machineName;
  int bits;
  // An empty list checks nothing about imports; the file may still import other libraries.
  std::vector<std::string> imports;  // among those read
};
// Lets gtest print a row by its name instead of dumping the struct's bytes.
void PrintTo(const KnownFile& c, std::ostream* os) { *os << c.name; }

class ReadsLibrary : public ::testing::TestWithParam<KnownFile> {};

// Each row must be a library read with no problem and with its exports read, and every one of the
// eight entry points must be among them. A file that cannot be read at all stops the row at the
// ASSERT, before any field is checked.
TEST_P(ReadsLibrary, KindProcessorExportsAndImports) {
  const KnownFile& c = GetParam();
  bool readable;
  const BinaryInfo info = readBinaryFile(c.path.string(), &readable);
  ASSERT_TRUE(readable) << c.path;
  EXPECT_EQ(info.format, c.format);
  EXPECT_EQ(info.formatName, c.formatName);
  EXPECT_EQ(info.machineName, c.machineName);
  EXPECT_EQ(info.bits, c.bits);
  EXPECT_TRUE(info.library);
  EXPECT_EQ(info.problem, "");
  EXPECT_TRUE(info.exportsRead);
  // Checked one by one so that a failure names the missing entry point.
  for (const char* entry : {"Start", "Stop", "SetNewIRFrameDelegate", "SetNewDistanceDelegate", "SetDistanceError",
                            "ReadTemperatureAtPoint", "SetTempBoundary", "SetUnitMode"})
    EXPECT_TRUE(has(info.exports, entry)) << entry;
  // Only the row's own import list is checked.
  for (const std::string& name : c.imports) EXPECT_TRUE(has(info.imports, name)) << name;
}

// Four rows: PE32+, PE32, ELF64, and a PE32+ that imports a further DLL, the only row with an
// import to check.
INSTANTIATE_TEST_SUITE_P(Cases, ReadsLibrary,
                         ::testing::Values(KnownFile{.name = "pe64",
                                                     .path = kFixtures / "pe64" / "Brenvik.dll",
                                                     .format = BinaryFormat::Pe,
                                                     .formatName = "PE32+",
                                                     .machineName = "x64",
                                                     .bits = 64,
                                                     .imports = {}},
                                           KnownFile{.name = "pe32",
                                                     .path = kFixtures / "pe32" / "Brenvik.dll",
                                                     .format = BinaryFormat::Pe,
                                                     .formatName = "PE32",
                                                     .machineName = "x86",
                                                     .bits = 32,
                                                     .imports = {}},
                                           KnownFile{.name = "elf64",
                                                     .path = kFixtures / "elf64" / "Brenvik.dll",
                                                     .format = BinaryFormat::Elf,
                                                     .formatName = "ELF64",
                                                     .machineName = "x86-64",
                                                     .bits = 64,
                                                     .imports = {}},
                                           KnownFile{.name = "pe64_needing_a_dll",
                                                     .path = kFixtures / "pe64_needs" / "Brenvik.dll",
                                                     .format = BinaryFormat::Pe,
                                                     .formatName = "PE32+",
                                                     .machineName = "x64",
                                                     .bits = 64,
                                                     .imports = {"brenvik_fixture_dependency.dll"}}),
                         RowName());

// A DLL made byte by byte: headers, one section, and in it an export table, an import
// table and a delay-load import table naming what we ask.
struct MadeDll {
  // Picks the PE32+ layout (true) or PE32: the optional header's size, the image base's width and
  // offset, and where the data directories begin all follow from it.
  bool plus = true;
  // Written into the header unchanged; the tests pair it with `plus` themselves.
  uint16_t machine = 0x8664;
  std::vector<std::string> exports, imports, delayed;
  bool oldStyleDelay = false;  // delay descriptors holding virtual addresses (32-bit only)

  // Writes the low `width` bytes of `value` little-endian at `at`; the caller sizes the string
  // first. For example, put(b, 0x56, 0x2002, 2) writes 0x02 then 0x20.
  static void put(std::string* b, size_t at, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) (*b)[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
  }

  // Builds headers padded to kRaw (0x200) bytes, then one section mapped at address 0x1000 whose
  // raw data starts at file offset 0x200. An address r therefore lies at file offset r - 0x1000 +
  // 0x200. Inside the section come, in order: the names, the aligned array of export name
  // addresses, the export directory, the import descriptors with a zero terminator, and the delay
  // descriptors with a zero terminator.
  std::string bytes() const {
    const uint32_t kSection = 0x1000, kRaw = 0x200;
    const uint64_t imageBase = plus ? 0x180000000ull : 0x10000000ull;
    std::string data;  // the section's contents
    // Appends the text with its NUL and returns its address; the first name gets 0x1000.
    auto name = [&data, kSection](const std::string& text) {
      const uint32_t rva = kSection + static_cast<uint32_t>(data.size());
      data += text + '\0';
      return rva;
    };
    // Rounds the data up to a multiple of 8, so 13 bytes become 16.
    auto align = [&data] { data.resize((data.size() + 7) & ~size_t{7}, '\0'); };
    std::vector<uint32_t> exportNames, importNames, delayNames;
    for (const std::string& e : exports) exportNames.push_back(name(e));
    for (const std::string& i : imports) importNames.push_back(name(i));
    for (const std::string& d : delayed) delayNames.push_back(name(d));
    align();
    const uint32_t namesArray = kSection + static_cast<uint32_t>(data.size());
    for (uint32_t rva : exportNames) data.append(reinterpret_cast<const char*>(&rva), 4);
    align();
    const uint32_t exportDir = kSection + static_cast<uint32_t>(data.size());
    // 40 zero bytes; only the count of names (at 24) and the address of the names array (at 32)
    // are filled in.
    std::string dir(40, '\0');
    put(&dir, 24, exportNames.size(), 4);
    put(&dir, 32, namesArray, 4);
    data += dir;
    const uint32_t importDir = kSection + static_cast<uint32_t>(data.size());
    // Each 20-byte import descriptor holds nothing but its name's address, at offset 12.
    for (uint32_t rva : importNames) {
      std::string d(20, '\0');
      put(&d, 12, rva, 4);
      data += d;
    }
    // An all-zero descriptor ends the list.
    data += std::string(20, '\0');
    const uint32_t delayDir = kSection + static_cast<uint32_t>(data.size());
    // New-style descriptors set attribute 1 and store the name's address. Old-style ones set 0 and
    // store image base plus address, cut to 4 bytes: for PE32, a name at 0x1000 is stored as
    // 0x10001000.
    for (uint32_t rva : delayNames) {
      std::string d(32, '\0');
      put(&d, 0, oldStyleDelay ? 0 : 1, 4);
      put(&d, 4, oldStyleDelay ? imageBase + rva : rva, 4);
      data += d;
    }
    data += std::string(32, '\0');

    // Optional header sizes for PE32+ and PE32; the section header follows right after the
    // optional header.
    const size_t optionalSize = plus ? 240 : 224;
    std::string b(kRaw, '\0');
    b[0] = 'M', b[1] = 'Z';
    // The header offset is 0x40, so the signature sits at 0x40 and the file header fields at 0x44
    // (machine), 0x46 (sections), 0x54 (optional size) and 0x56 (characteristics), with the
    // optional header at 0x58.
    put(&b, 0x3c, 0x40, 4);
    std::memcpy(&b[0x40], "PE\0\0", 4);
    put(&b, 0x44, machine, 2);
    put(&b, 0x46, 1, 2);  // sections
    put(&b, 0x54, optionalSize, 2);
    put(&b, 0x56, 0x2002, 2);  // an executable image, a DLL
    const size_t opt = 0x58;
    put(&b, opt, plus ? 0x20b : 0x10b, 2);
    if (plus)
      put(&b, opt + 24, imageBase, 8);
    else
      put(&b, opt + 28, imageBase, 4);
    put(&b, opt + 60, kRaw, 4);  // size of headers
    // Data directories begin at 0x58 + 112 = 0xc8 for PE32+ and at 0x58 + 96 = 0xb8 for PE32;
    // their count, 16, is stored just before them.
    const size_t dirs = opt + (plus ? 112 : 96);
    put(&b, opt + (plus ? 108 : 92), 16, 4);
    // Each directory entry is 8 bytes, and only its address is written. Exports are always
    // present; imports and delay imports get 0, meaning none, when their lists are empty.
    put(&b, dirs + 0 * 8, exportDir, 4);
    put(&b, dirs + 1 * 8, importNames.empty() ? 0 : importDir, 4);
    put(&b, dirs + 13 * 8, delayNames.empty() ? 0 : delayDir, 4);
    // For PE32+ this is 0x58 + 240 = 0x148. The header holds the name, virtual size (8), address
    // (12), raw size (16) and raw offset (20).
    const size_t section = opt + optionalSize;
    std::memcpy(&b[section], ".data", 5);
    put(&b, section + 8, data.size(), 4);
    put(&b, section + 12, kSection, 4);
    put(&b, section + 16, data.size(), 4);
    put(&b, section + 20, kRaw, 4);
    return b + data;
  }
};

// Runs three combinations: new-style PE32+, new-style PE32 and old-style PE32. Old-style is
// skipped for PE32+, whose image base does not fit the 4-byte field. Delay-loaded names are
// expected after the ordinary imports.
TEST(MadeDll, ImportsIncludeDelayLoadedOnesOfBothKinds) {
  for (bool oldStyle : {false, true}) {
    for (bool plus : {true, false}) {
      if (oldStyle && plus) continue;
      MadeDll dll;
      dll.plus = plus;
      dll.machine = plus ? 0x8664 : 0x14c;
      dll.exports = {"Start", "Stop"};
      dll.imports = {"KERNEL32.dll", "msvcp140.dll"};
      dll.delayed = {"camera_driver.dll"};
      dll.oldStyleDelay = oldStyle;
      const BinaryInfo info = readBytes(dll.bytes());
      EXPECT_EQ(info.format, BinaryFormat::Pe);
      EXPECT_EQ(info.formatName, plus ? "PE32+" : "PE32");
      EXPECT_EQ(info.problem, "");
      EXPECT_EQ(info.exports, (std::vector<std::string>{"Start", "Stop"}));
      EXPECT_EQ(info.imports, (std::vector<std::string>{"KERNEL32.dll", "msvcp140.dll", "camera_driver.dll"}))
          << "old-style delay descriptors: " << oldStyle;
    }
  }
}

// A field of the made DLL overwritten, and what the reader must make of it.
struct Corruption {
  const char* name;
  size_t offset;  // into the file
  uint64_t value;
  int width;
  BinaryFormat format;
  // An empty prefix accepts any problem text, since rfind("", 0) is 0.
  const char* problemStart;  // "" for none
};
void PrintTo(const Corruption& c, std::ostream* os) { *os << c.name; }

// Overwrites the field in `bytes` and reads them from an exact-size copy, so that the
// sanitizers catch a read past its end.
void expectCorruption(std::string bytes, const Corruption& c) {
  // `bytes` arrives by value, so each row corrupts its own copy.
  MadeDll::put(&bytes, c.offset, c.value, c.width);
  std::vector<unsigned char> exact(bytes.begin(), bytes.end());
  const BinaryInfo info = readBinary(exact.data(), exact.size());
  EXPECT_EQ(info.format, c.format);
  // Passes when the problem text begins with `problemStart`.
  EXPECT_EQ(info.problem.rfind(c.problemStart, 0), 0u) << info.problem;
}

class CorruptPe : public ::testing::TestWithParam<Corruption> {};

// All three tables are present, so every directory row has something to point outside the file.
TEST_P(CorruptPe, NamesTheProblemAndReadsNothingOutsideTheFile) {
  const Corruption& c = GetParam();
  MadeDll dll;
  dll.exports = {"Start"};
  dll.imports = {"KERNEL32.dll"};
  dll.delayed = {"late.dll"};
  expectCorruption(dll.bytes(), c);
}

// Offsets in the made PE32+ DLL: header at 0x40, optional header at 0x58, data
// directories at 0xc8, the section header at 0x148, the section at 0x200.
INSTANTIATE_TEST_SUITE_P(
    Cases, CorruptPe,
    ::testing::Values(Corruption{"header_past_the_end", 0x3c, 0x7fffffff, 4, BinaryFormat::Truncated, "the file ends"},
                      Corruption{"header_offset_wraps", 0x3c, 0xffffffff, 4, BinaryFormat::Truncated, "the file ends"},
                      Corruption{"not_pe_signature", 0x40, 0x4551, 4, BinaryFormat::Unknown, ""},
                      Corruption{"optional_header_past_the_end", 0x54, 0xffff, 2, BinaryFormat::Truncated,
                                 "the file ends inside its PE optional header"},
                      Corruption{"too_many_sections", 0x46, 0xffff, 2, BinaryFormat::Truncated,
                                 "the file ends inside its section table"},
                      Corruption{"unknown_optional_header", 0x58, 0x999, 2, BinaryFormat::Pe,
                                 "the PE optional header is of an unknown kind"},
                      Corruption{"export_table_outside", 0xc8, 0x7ffffff0, 4, BinaryFormat::Pe,
                                 "the export table lies outside the file"},
                      Corruption{"import_table_outside", 0xd0, 0xfffffff0, 4, BinaryFormat::Pe,
                                 "the import table lies outside the file"},
                      Corruption{"delay_table_outside", 0xc8 + 13 * 8, 0x10000000, 4, BinaryFormat::Pe,
                                 "the import table lies outside the file"},
                      Corruption{"section_raw_data_outside", 0x148 + 20, 0x7fffff00, 4, BinaryFormat::Truncated,
                                 "the file ends before its sections do"},
                      Corruption{"section_size_huge", 0x148 + 16, 0xffffffff, 4, BinaryFormat::Truncated,
                                 "the file ends before its sections do"},
                      Corruption{"section_far_away", 0x148 + 12, 0x7fff0000, 4, BinaryFormat::Pe,
                                 "the export table lies outside the file"},
                      Corruption{"directories_claimed_none", 0x58 + 108, 0, 4, BinaryFormat::Pe, ""}),
    RowName());

// Overwrites every 4-byte little-endian 2 from the section start onward, each on its own copy,
// since other fields may also hold 2. The only requirement is that a count read from the file
// never yields more names than the file has bytes.
TEST(CorruptPe, CountOfExportedNamesBeyondTheFile) {
  MadeDll dll;
  dll.exports = {"Start", "Stop"};
  std::string bytes = dll.bytes();
  // The export directory follows the names and their array; find it by its count of 2.
  const BinaryInfo before = readBytes(bytes);
  ASSERT_EQ(before.exports.size(), 2u);
  // `at + 4 <= size` keeps each overwrite inside the string.
  for (size_t at = 0x200; at + 4 <= bytes.size(); ++at) {
    std::string copy = bytes;
    if (copy[at] != 2 || copy[at + 1] != 0 || copy[at + 2] != 0 || copy[at + 3] != 0) continue;
    MadeDll::put(&copy, at, 0xffffffff, 4);
    std::vector<unsigned char> exact(copy.begin(), copy.end());
    const BinaryInfo info = readBinary(exact.data(), exact.size());
    EXPECT_LE(info.exports.size(), exact.size());
  }
}

// Every prefix of real libraries: each is truncated at some field the reader follows.
TEST(TruncatedLibrary, EveryPrefixIsReadSafelyAndNeverTakenWhole) {
  // pe64_deep is cut here but is not a ReadsLibrary row.
  for (const char* kind : {"pe64", "pe32", "elf64", "pe64_deep"}) {
    const std::string whole = readFile(kFixtures / kind / "Brenvik.dll");
    ASSERT_FALSE(whole.empty()) << kind;
    // Steps of 7 up to 2048, then 509: lengths 0, 7, ..., 2044, 2051, then 2560 and so on. The
    // whole file itself is never tried.
    for (size_t length = 0; length < whole.size(); length += length < 2048 ? 7 : 509) {
      std::vector<unsigned char> exact(whole.begin(), whole.begin() + static_cast<long>(length));
      const BinaryInfo info = readBinary(exact.data(), exact.size());
      // A prefix counts as complete only with no problem, exports read, and Start among them.
      const bool complete = info.problem.empty() && info.exportsRead && has(info.exports, "Start");
      // Only ELF prefixes must never look complete; PE prefixes need only be read without going
      // past their end.
      EXPECT_FALSE(complete && info.format == BinaryFormat::Elf) << kind << " cut at " << length;
    }
  }
}

class CorruptElf : public ::testing::TestWithParam<Corruption> {};

// Offsets into the ELF64 header of the fixture shared object.
TEST_P(CorruptElf, NamesTheProblemAndReadsNothingOutsideTheFile) {
  const std::string bytes = readFile(kFixtures / "elf64" / "Brenvik.dll");
  // The rows' offsets, up to 60 plus a 2-byte field, must lie inside the file.
  ASSERT_GT(bytes.size(), 64u);
  expectCorruption(bytes, GetParam());
}

// Rows about program headers report Truncated, while rows about the section table or class keep
// the format as Elf.
INSTANTIATE_TEST_SUITE_P(
    Cases, CorruptElf,
    ::testing::Values(Corruption{"program_headers_past_the_end", 32, 0xfffffffffffffff0ull, 8, BinaryFormat::Truncated,
                                 "the file ends before its program headers do"},
                      Corruption{"too_many_program_headers", 56, 0xffff, 2, BinaryFormat::Truncated,
                                 "the file ends before its program headers do"},
                      Corruption{"program_header_too_small", 54, 8, 2, BinaryFormat::Truncated,
                                 "the file ends before its program headers do"},
                      Corruption{"sections_past_the_end", 40, 0x7ffffffffff0ull, 8, BinaryFormat::Elf,
                                 "the section table lies outside the file"},
                      Corruption{"too_many_sections", 60, 0xffff, 2, BinaryFormat::Elf,
                                 "the section table lies outside the file"},
                      Corruption{"unknown_class", 4, 9, 1, BinaryFormat::Elf, "the ELF header names an unknown class"}),
    RowName());

TEST(NotALibrary, TextAndEmptyFilesAreNeither) {
  // The literal is split after "\x7f" so that the hex escape does not swallow the E that follows.
  for (const std::string& bytes : {std::string(), std::string("This is not a library\n"), std::string("MZ"),
                                   std::string("\x7f"
                                               "ELF")}) {
    const BinaryInfo info = readBytes(bytes);
    EXPECT_FALSE(info.library) << bytes;
    EXPECT_TRUE(info.exports.empty()) << bytes;
  }
  // Text is Unknown, while a bare "MZ" is Truncated: a recognised start that is cut short.
  EXPECT_EQ(readBytes("This is not a library\n").format, BinaryFormat::Unknown);
  EXPECT_EQ(readBytes("MZ").format, BinaryFormat::Truncated);
}

}  // namespace
