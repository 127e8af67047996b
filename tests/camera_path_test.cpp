// The camera library takes the SDK's path in UTF-8 (as the Python package passes it): a
// folder of any language, on Windows beyond its ANSI code page too.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>

#include "brenvik_camera.h"
#include "e2e_support.h"

namespace {

std::string utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Whether `text` is UTF-8 throughout: each lead byte followed by as many continuation
// bytes as it announces (enough to see a character cut short).
bool isUtf8(const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || at + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) return false;
    at += length;
  }
  return true;
}

TEST(CameraOpen, LoadsTheSdkFromAFolderOfAnyName) {
  TempDir dir;
  const fs::path folder = dir.path() / u8Path("東京");
  fs::create_directory(folder);
  fs::copy_file(BRENVIK_SIM, folder / "Brenvik.dll");
  BrenvikCamera* camera = nullptr;
  char message[512];
  ASSERT_EQ(brenvik_camera_open(utf8(folder / "Brenvik.dll").c_str(), &camera, message, sizeof message), BRENVIK_OK)
      << message;
  uint8_t started = 0;
  EXPECT_EQ(brenvik_camera_start(camera, 30000, &started), BRENVIK_OK);
  BrenvikFrame frame;
  EXPECT_EQ(brenvik_camera_wait_frame(camera, 5000, &frame), BRENVIK_OK);
  brenvik_camera_close(camera);

  // A file that is not there is named as it was given.
  const std::string missing = utf8(folder / "Jörg.dll");
  EXPECT_EQ(brenvik_camera_open(missing.c_str(), &camera, message, sizeof message), BRENVIK_LOAD_FAILED);
  EXPECT_NE(std::string(message).find(missing + ": no such file"), std::string::npos) << message;
}

// BRENVIK_SDK is read as the system holds it, on Windows in UTF-16 and not through the
// ANSI code page, which has no such names.
TEST(CameraOpen, LoadsTheSdkThatBrenvikSdkNamesInAFolderOfAnyName) {
  TempDir dir;
  const fs::path folder = dir.path() / u8Path("東京");
  fs::create_directory(folder);
  fs::copy_file(BRENVIK_SIM, folder / "Brenvik.dll");
  const std::string named = utf8(folder / "Brenvik.dll");
  setEnvironment("BRENVIK_SDK", named.c_str());
  BrenvikCamera* camera = nullptr;
  char message[512] = "";
  const int status = brenvik_camera_open(nullptr, &camera, message, sizeof message);
  char loaded[4096] = "";
  if (status == BRENVIK_OK) brenvik_camera_sdk_path(camera, loaded, sizeof loaded);
  brenvik_camera_close(camera);
  setEnvironment("BRENVIK_SDK", nullptr);
  EXPECT_EQ(status, BRENVIK_OK) << message;
  std::error_code error;
  EXPECT_TRUE(fs::equivalent(u8Path(loaded), folder / "Brenvik.dll", error)) << loaded;
}

// A program may have set a locale of its own (Python sets the user's, which may be a
// code page of double-byte characters): the path is read as UTF-8 all the same.
TEST(CameraOpen, ReadsThePathAsUtf8WhateverTheLocale) {
  const char* japanese = std::setlocale(LC_ALL, kWindows ? ".932" : "C.UTF-8");
  if (japanese == nullptr) GTEST_SKIP() << "no such locale here";
  TempDir dir;
  // "あ" is E3 81 82: in code page 932, E3 81 is one character and 82 2E none.
  const std::string missing = utf8(dir.path() / u8Path("あ.dll"));
  BrenvikCamera* camera = nullptr;
  char message[1024] = "";
  int status = -1;
  EXPECT_NO_THROW(status = brenvik_camera_open(missing.c_str(), &camera, message, sizeof message));
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(status, BRENVIK_LOAD_FAILED);
  EXPECT_NE(std::string(message).find(missing + ": no such file"), std::string::npos) << message;
}

// The message is UTF-8 whatever the path's bytes, and whatever the buffer's size: cut
// between characters, never within one.
TEST(CameraOpen, ItsMessageIsUtf8CutBetweenCharacters) {
  TempDir dir;
  const std::string missing = utf8(dir.path() / u8Path("東京")) + "\xe4/Brenvik.dll";
  BrenvikCamera* camera = nullptr;
  char whole[1024];
  ASSERT_EQ(brenvik_camera_open(missing.c_str(), &camera, whole, sizeof whole), BRENVIK_LOAD_FAILED);
  const std::string full = whole;
  EXPECT_TRUE(isUtf8(full)) << full;
  EXPECT_NE(full.find("東京\xEF\xBF\xBD"), std::string::npos) << "the byte that is no UTF-8 as U+FFFD: " << full;
  const size_t at = full.find("東京");
  ASSERT_NE(at, std::string::npos) << full;
  for (size_t size = at + 1; size <= at + 10; ++size) {
    char cut[1024];
    std::memset(cut, 'x', sizeof cut);
    EXPECT_EQ(brenvik_camera_open(missing.c_str(), &camera, cut, size), BRENVIK_LOAD_FAILED);
    const std::string text = cut;
    EXPECT_TRUE(isUtf8(text)) << "cut to " << size << ": " << text;
    EXPECT_EQ(full.compare(0, text.size(), text), 0) << "cut to " << size << ": " << text;
    EXPECT_GE(text.size() + 3, size - 1) << "cut to " << size << ": no more than a character's bytes dropped";
  }
}

}  // namespace
