#pragma once
// What a library file is, read from its bytes alone, so that it works for a file that no
// loader would take: a Windows DLL (PE) or an ELF shared object, its processor, the
// names it exports and the libraries it needs. Nothing here loads or runs the file.
//
// The input may be anything: every offset and count is checked against the file's size
// before it is followed, every loop is bounded by the file's size, and what is kept is
// at most a small multiple of it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

enum class BinaryFormat {
  Unknown,    // neither PE nor ELF
  Truncated,  // starts as one of them but ends before its headers do
  Pe,
  Elf,
};

struct BinaryInfo {
  BinaryFormat format = BinaryFormat::Unknown;
  std::string formatName;             // "PE32", "PE32+", "ELF32", "ELF64"
  uint32_t machine = 0;               // the header's processor field
  std::string machineName;            // "x86", "x64", "ARM64", "i386", "x86-64", "AArch64", ...
  int bits = 0;                       // 32 or 64; 0 when unknown
  bool library = false;               // a DLL (PE) or a shared object (ELF), not a program
  std::vector<std::string> exports;   // exported function names (ELF: defined dynamic symbols)
  std::vector<std::string> imports;   // DLLs imported, delay-loaded ones too (ELF: DT_NEEDED)
  std::vector<std::string> runPaths;  // ELF: DT_RUNPATH, or DT_RPATH where there is none
  bool exportsRead = false;           // an export table or dynamic symbol table was read
  std::string problem;                // why the headers, or a table they point to, could not be read whole
  size_t nameBytes = 0;               // characters kept in the names above: at most a few times the file's size
};

BinaryInfo readBinary(const unsigned char* data, size_t size);
// The file's bytes through readBinary; `readable` false when it can't be opened.
BinaryInfo readBinaryFile(const std::string& path, bool* readable);
// The bytes of `file`, which it closes, through readBinary; `readable` false when it is
// null or can't be read.
BinaryInfo readBinaryStream(FILE* file, bool* readable);
