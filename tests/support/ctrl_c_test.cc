#include "support/ctrl_c.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "common/platform.h"

namespace {

// The program's handler has to see the key press as a request, not die of
// it. In a child, since the request stays set for the process. The status is
// neither 0 nor 1, which an unhandled Ctrl+C may give on Windows.
TEST(CtrlC, PressReachesTheProgramsHandlerAsARequest) {
  EXPECT_EXIT(
      {
        platform::init_console();
        const bool before = platform::interrupt_requested();
        press_ctrl_c();
        std::_Exit(!before && platform::interrupt_requested() ? 7 : 1);
      },
      testing::ExitedWithCode(7), "");
}

}  // namespace
