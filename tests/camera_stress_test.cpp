// The camera library opened, started, read from two threads, stopped and started again
// with another queue, and closed, over and over, against an SDK that is still delivering
// from two threads when its Stop returns, and sends more frames from two more threads
// after that. Meant for the sanitizer builds, which see what goes wrong in between.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "camera_support.h"

namespace {

const int kCycles = 200;

// Two threads read until STOPPED; what each got, in order.
struct Readers {
  std::vector<uint64_t> numbers[2];
  int ended[2] = {-1, -1};
  std::vector<std::thread> threads;
  explicit Readers(BrenvikCamera* camera) {
    for (int r = 0; r < 2; ++r)
      threads.emplace_back([this, camera, r] {
        BrenvikFrame frame;
        while ((ended[r] = brenvik_camera_wait_frame(camera, 10000, &frame)) == BRENVIK_OK)
          numbers[r].push_back(frame.number);
      });
  }
  void join() {
    for (std::thread& t : threads) t.join();
  }
};

TEST(CameraStress, RestartsWhileTheSdkStillDelivers) {
  Settings s({{"BRENVIK_SIM_FPS", "0"},
              {"BRENVIK_SIM_THREADS", "2"},
              {"BRENVIK_SIM_WIDTH", "16"},
              {"BRENVIK_SIM_HEIGHT", "8"},
              {"BRENVIK_SIM_STOP_RETURNS_EARLY", "1"},
              {"BRENVIK_SIM_FRAMES_AFTER_STOP", "3"},
              {"BRENVIK_SIM_AFTER_STOP_THREADS", "2"},
              {"BRENVIK_SIM_NULL_EVERY", "11"}});
  const uint32_t queues[2] = {4, 64};
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    Open open;
    ASSERT_EQ(open.status, BRENVIK_OK) << open.message;
    for (int run = 0; run < 2; ++run) {
      ASSERT_EQ(brenvik_camera_set_queue(open.camera, queues[(cycle + run) % 2], run), BRENVIK_OK);
      ASSERT_EQ(brenvik_camera_start(open.camera, 5000, nullptr), BRENVIK_OK);
      Readers readers(open.camera);
      ASSERT_TRUE(receivedAtLeast(open.camera, 20));
      ASSERT_EQ(brenvik_camera_stop(open.camera, 5000), BRENVIK_OK);
      readers.join();
      // Every frame received was handed out once or counted as lost; none waits.
      const BrenvikCounts c = countsOf(open.camera);
      EXPECT_EQ(c.received, c.handed_out + c.lost);
      std::set<uint64_t> all;
      for (int r = 0; r < 2; ++r) {
        EXPECT_EQ(readers.ended[r], BRENVIK_STOPPED);
        for (size_t i = 1; i < readers.numbers[r].size(); ++i)
          EXPECT_LT(readers.numbers[r][i - 1], readers.numbers[r][i]);
        all.insert(readers.numbers[r].begin(), readers.numbers[r].end());
      }
      EXPECT_EQ(all.size(), c.handed_out);
      if (!all.empty()) {
        EXPECT_LT(*all.rbegin(), c.received);
      }
      if (HasFailure()) return;
    }
  }
}

}  // namespace
