#include "png_support.h"

#include <fstream>
#include <iterator>

#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

Picture decodePng(const std::filesystem::path& path) {
  Picture p;
  // Read by the path itself: a name of any language on every system.
  std::ifstream in(path, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  unsigned char* data = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(file.data()),
                                              static_cast<int>(file.size()), &p.width, &p.height, &p.channels, 0);
  if (data == nullptr) return p;
  p.pixels.assign(reinterpret_cast<char*>(data), static_cast<size_t>(p.width) * p.height * p.channels);
  stbi_image_free(data);
  return p;
}
