#include "png_support.h"

#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

Picture decodePng(const std::filesystem::path& path) {
  Picture p;
  unsigned char* data = stbi_load(path.string().c_str(), &p.width, &p.height, &p.channels, 0);
  if (data == nullptr) return p;
  p.pixels.assign(reinterpret_cast<char*>(data), static_cast<size_t>(p.width) * p.height * p.channels);
  stbi_image_free(data);
  return p;
}
