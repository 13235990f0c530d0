// What the capture's end-to-end tests share: the game on its own 1280 x 720
// server.
#ifndef TILTBAT_E2E_CAPTURE_FIXTURE_H
#define TILTBAT_E2E_CAPTURE_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "captured_images.h"
#include "harness.h"
#include "image_files.h"

namespace e2e {

using images::total_delay;

class GameOnServer : public ::testing::Test {
 protected:
  void start(RunOptions options = {}) {
    run = std::make_unique<GameRun>(&x, options);
    ASSERT_TRUE(run->wait_for_first_frame()) << run->stdout_text() << run->stderr_text();
  }
  std::string path(const std::string &name) const { return run->working_dir() + "/" + name; }
  // The recording `name` was saved before it was reported finished, and
  // that before the window closed.
  void expect_saved_before_the_window_closed(const std::string &name) const {
    const std::string out = run->stdout_text();
    const std::size_t saved = out.find("INFO: FILEIO: [" + path(name) + "] File saved successfully\n");
    const std::size_t finished = out.find("INFO: SYSTEM: Finish animated GIF recording\n");
    const std::size_t closed = out.find("INFO: Window closed successfully\n");
    EXPECT_LT(saved, finished) << out;
    EXPECT_LT(finished, closed) << out;
  }

  Xvfb x{1280, 720};
  std::unique_ptr<GameRun> run;
};

}  // namespace e2e

#endif
