#pragma once
// The names of the files a capture writes, for the recorder that writes them and for
// whatever reads them back.
#include <cstdio>
#include <string>

inline constexpr char kMetaFileName[] = "official_meta.txt";

// Frame `index`'s file, "official_ir_NN.rgb", or its picture with `extension` "png",
// into `name`; no allocation, for a frame handler.
inline void frameFileName(char* name, size_t size, int index, const char* extension = "rgb") {
  snprintf(name, size, "official_ir_%02d.%s", index, extension);
}

inline std::string frameFileName(int index, const char* extension = "rgb") {
  char name[64];
  frameFileName(name, sizeof name, index, extension);
  return name;
}
