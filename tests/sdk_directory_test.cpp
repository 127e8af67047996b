// The SDK's own directory on Windows: the tool loads the library from there, and the
// doctor warns when a copy beside the tool hides it. Runs alone, since while it lasts
// every other test would find a library there too.
#include <gtest/gtest.h>

#include "e2e_support.h"

namespace {

const fs::path kDoctor = BRENVIK_DOCTOR;

TEST(SdkDirectory, ToolLoadsFromItAndDoctorSeesWhatHidesIt) {
  if (!kWindows) GTEST_SKIP() << "the SDK's directory is a Windows path";
  const fs::path sdk = "C:\\Project\\ZARVEC\\IR_Camera_SDK-1.0.1\\windows\\windows\\app";
  const fs::path installed = sdk / "Brenvik.dll";
  if (fs::exists(installed)) GTEST_SKIP() << "an SDK is installed at " << installed;
  fs::create_directories(sdk);
  fs::copy_file(BRENVIK_SIM, installed);
  struct Remove {
    fs::path file;
    ~Remove() {
      std::error_code ignored;
      fs::remove(file, ignored);
    }
  } remove{installed};

  Layout at;
  fs::copy_file(kTool, at.bin.path() / kTool.filename());
  fs::copy_file(kDoctor, at.bin.path() / kDoctor.filename());
  ProcessResult capture = runProgram(at.bin.path() / kTool.filename(), at.work.path(),
                                     {{"BRENVIK_SIM_FRAMES", "8"}, {"BRENVIK_SIM_FPS", "0"}});
  EXPECT_EQ(capture.exitCode, 0) << capture.out << capture.err;
  EXPECT_EQ(capture.out, asText(console(1, 8)));

  ProcessResult doctor = runProgram(at.bin.path() / kDoctor.filename(), at.work.path(), {}, {"--static"});
  EXPECT_EQ(doctor.exitCode, 0) << doctor.out;
  EXPECT_EQ(
      doctor.out.rfind("ok    search: the tool loads " + installed.string() + ", found in the SDK's directory", 0), 0u)
      << doctor.out;

  fs::copy_file(BRENVIK_SIM, at.bin.path() / "Brenvik.dll");
  doctor = runProgram(at.bin.path() / kDoctor.filename(), at.work.path(), {}, {"--static"});
  EXPECT_EQ(doctor.exitCode, 0) << doctor.out;
  EXPECT_NE(doctor.out.find("; it hides " + installed.string() + " in the SDK's directory"), std::string::npos)
      << doctor.out;
}

}  // namespace
