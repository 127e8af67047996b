#pragma once
// PNG files decoded back to their pixels, for tests of the commands that write them.
#include <filesystem>
#include <string>

struct Picture {
  int width = 0, height = 0, channels = 0;
  std::string pixels;  // rows top to bottom, `channels` bytes a pixel; empty when unreadable
};

Picture decodePng(const std::filesystem::path& path);

// 16-bit little-endian grey samples as the commands show them: 8-bit grey from the least
// sample (0) to the greatest (255), mid grey when all are alike.
std::string stretchedGrey(const std::string& samples16);
