#pragma once
// PNG files decoded back to their pixels, for tests of the commands that write them.
#include <filesystem>
#include <string>

struct Picture {
  int width = 0, height = 0, channels = 0;
  std::string pixels;  // rows top to bottom, `channels` bytes a pixel; empty when unreadable
};

Picture decodePng(const std::filesystem::path& path);
