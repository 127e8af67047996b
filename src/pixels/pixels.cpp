/*
 * Turns a camera frame's raw bytes into pictures: it checks whether given dimensions make one,
 * converts pixels to RGBA, and writes PNG files through stb's encoder. Both toRgba and writePng
 * send 16-bit grey through stretch16 first, so the screen and the file show the same 8-bit values.
 * writePng hands stb a callback that writes to a file opened with openFile and records whether
 * every write went through.
 */
#include "pixels/pixels.h"

#include <algorithm>
#include <vector>

#include "platform/platform.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO_FALLBACK
#include <stb_image_write.h>

namespace {

// Reads two bytes as one little-endian sample: bytes 0x34, 0x12 give 0x1234.
uint16_t sample16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// 16-bit little-endian samples to 8-bit grey, from their least (0) to their greatest (255).
void stretch16(const unsigned char* frame, int64_t pixels, unsigned char* grey, int step) {
  // Starting at the extremes means the first sample sets both bounds.
  uint16_t least = UINT16_MAX, greatest = 0;
  for (int64_t i = 0; i < pixels; ++i) {
    const uint16_t v = sample16(frame + 2 * i);
    least = std::min(least, v);
    greatest = std::max(greatest, v);
  }
  // Example: least 1000, greatest 1255 gives range 255; a sample of 1255 maps to (255*255 + 127) /
  // 255 = 255 and one of 1000 maps to 0. The largest product, 65535 * 255, fits in 32 bits.
  const uint32_t range = greatest - least;
  for (int64_t i = 0; i < pixels; ++i, grey += step) {
    const uint32_t v = sample16(frame + 2 * i) - least;
    *grey = static_cast<unsigned char>(range == 0 ? 128 : (v * 255 + range / 2) / range);
  }
}

}  // namespace

bool pictureFits(int32_t width, int32_t height, int32_t channels) {
  // The product is taken in 64 bits, so large sides can't overflow before the byte limit is
  // compared.
  return channels >= 1 && channels <= 4 && width > 0 && height > 0 && width <= kPictureSide && height <= kPictureSide &&
         int64_t{width} * height * channels <= kPictureBytes;
}

std::string pictureProblem(int32_t width, int32_t height, int32_t channels) {
  // Checked in this order, so the message names the channel count before the size.
  if (channels < 1 || channels > 4)
    return "unsupported bytes per pixel " + std::to_string(channels) + " (1 grey, 2 16-bit grey, 3 RGB, 4 RGBA)";
  if (width <= 0 || height <= 0)
    return "no picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
  if (!pictureFits(width, height, channels))
    return std::to_string(width) + " x " + std::to_string(height) + " pixels is too large";
  return std::string();
}

void toRgba(const unsigned char* frame, int32_t width, int32_t height, int32_t channels, unsigned char* rgba) {
  const int64_t pixels = int64_t{width} * height;
  if (channels == 2) {
    // The grey value lands in each pixel's R byte (step 4) and is then copied to G and B.
    stretch16(frame, pixels, rgba, 4);
    for (int64_t i = 0; i < pixels; ++i, rgba += 4) {
      rgba[1] = rgba[2] = rgba[0];
      rgba[3] = 255;
    }
    return;
  }
  for (int64_t i = 0; i < pixels; ++i, frame += channels, rgba += 4) {
    const bool grey = channels == 1;
    rgba[0] = frame[0];
    rgba[1] = grey ? frame[0] : frame[1];
    rgba[2] = grey ? frame[0] : frame[2];
    rgba[3] = channels == 4 ? frame[3] : 255;
  }
}

namespace {

// Where stb's encoder writes: a file of any name, and whether every write went through.
struct PngFile {
  FILE* file;
  bool written;
};

void writePngBytes(void* context, void* data, int size) {
  PngFile* png = static_cast<PngFile*>(context);
  // Once one write fails, written stays false, and the short-circuit skips later writes.
  png->written =
      png->written && std::fwrite(data, 1, static_cast<size_t>(size), png->file) == static_cast<size_t>(size);
}

}  // namespace

bool writePng(const std::string& path, const unsigned char* frame, int32_t width, int32_t height, int32_t channels) {
  std::vector<unsigned char> grey;
  if (channels == 2) {
    // One byte per pixel, then passed to stb as 1-channel grey.
    grey.resize(static_cast<size_t>(width) * height);
    stretch16(frame, static_cast<int64_t>(grey.size()), grey.data(), 1);
    frame = grey.data();
    channels = 1;
  }
  PngFile png = {openFile(path, "wb"), true};
  if (png.file == nullptr) return false;
  const bool encoded =
      stbi_write_png_to_func(writePngBytes, &png, width, height, channels, frame, width * channels) != 0;
  // The file is closed even when encoding failed.
  return std::fclose(png.file) == 0 && encoded && png.written;
}
