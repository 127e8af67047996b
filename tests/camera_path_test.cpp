// The camera library takes the SDK's path in UTF-8 (as the Python package passes it): a
// folder of any language, on Windows beyond its ANSI code page too.
#include <gtest/gtest.h>

#include "brenvik_camera.h"
#include "e2e_support.h"

namespace {

std::string utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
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

}  // namespace
