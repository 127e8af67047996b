/*
 * Decodes a PNG file through stb_image into a Picture, and maps 16-bit little-endian samples onto
 * 8-bit grey the way the commands display them.
 */
#include "png_support.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

Picture decodePng(const std::filesystem::path& path) {
  Picture p;
  // Read by the path itself: a name of any language on every system.
  std::ifstream in(path, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Asking for 0 channels keeps the file's own channel count, so a grey PNG decodes with one
  // channel.
  unsigned char* data = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(file.data()),
                                              static_cast<int>(file.size()), &p.width, &p.height, &p.channels, 0);
  // An unreadable or non-PNG file leaves the Picture with zero sizes and empty pixels.
  if (data == nullptr) return p;
  p.pixels.assign(reinterpret_cast<char*>(data), static_cast<size_t>(p.width) * p.height * p.channels);
  stbi_image_free(data);
  return p;
}

std::string stretchedGrey(const std::string& samples16) {
  std::vector<int> values;
  for (size_t i = 0; i + 1 < samples16.size(); i += 2)
    values.push_back(static_cast<unsigned char>(samples16[i]) | static_cast<unsigned char>(samples16[i + 1]) << 8);
  if (values.empty()) return std::string();
  const auto [least, greatest] = std::minmax_element(values.begin(), values.end());
  const double range = *greatest - *least;
  std::string grey;
  for (int v : values)
    grey.push_back(
        static_cast<char>(range == 0 ? 128 : static_cast<int>(std::floor((v - *least) * 255 / range + 0.5))));
  return grey;
}
