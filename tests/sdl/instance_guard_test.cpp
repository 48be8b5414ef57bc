// The second-copy guard: names per caption, and another process holding the
// guard, whether it ends normally or is killed.
#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ostream>
#include <string>

#include "platform/platform.h"
#include "platform/sdl/instance_guard.h"
#include "test_support.h"

namespace {

using platform::sdl::InstanceGuard;

TEST(InstanceGuard, NamesDifferPerCaptionAndFitTheSocketAddress) {
  EXPECT_EQ(InstanceGuard::SocketName("Orvenhal"), "orvenhal-instance-Orvenhal");
  EXPECT_NE(InstanceGuard::SocketName("a/b"), InstanceGuard::SocketName("a_b"));
  EXPECT_NE(InstanceGuard::SocketName("\x82\xa0"), InstanceGuard::SocketName("\x82\xa1"));
  const std::string long_a(300, 'a');
  const std::string long_b = std::string(299, 'a') + "b";
  EXPECT_LE(InstanceGuard::SocketName(long_a).size(), 107u);
  EXPECT_NE(InstanceGuard::SocketName(long_a), InstanceGuard::SocketName(long_b));
}

TEST(InstanceGuard, OneHolderPerCaption) {
  const std::string caption = orvenhal_test::UniqueCaption();
  InstanceGuard first;
  InstanceGuard second;
  EXPECT_EQ(first.Acquire(caption), InstanceGuard::Result::kAcquired);
  EXPECT_EQ(second.Acquire(caption), InstanceGuard::Result::kHeldElsewhere);
  EXPECT_EQ(second.Acquire(caption + "-other"), InstanceGuard::Result::kAcquired);
  first.Release();
  EXPECT_EQ(second.Acquire(caption), InstanceGuard::Result::kAcquired);
}

enum class ChildEnd { kExits, kKilled };

void PrintTo(ChildEnd end, std::ostream* os) { *os << (end == ChildEnd::kExits ? "exits" : "killed"); }

class SecondCopyTest : public testing::TestWithParam<ChildEnd> {};

// A child process stands in for the copy already running.
TEST_P(SecondCopyTest, IsRefusedWhileTheFirstRunsAndAllowedAfter) {
  const std::string caption = orvenhal_test::UniqueCaption();
  int ready[2];
  int finish[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(finish), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    InstanceGuard guard;
    const bool held = guard.Acquire(caption) == InstanceGuard::Result::kAcquired;
    const char byte = held ? 'y' : 'n';
    if (write(ready[1], &byte, 1) != 1) _exit(2);
    char ignored;
    (void)!read(finish[0], &ignored, 1);  // until told to end (or killed)
    _exit(0);
  }
  close(ready[1]);
  close(finish[0]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');

  platform::SetWindowTitle(caption.c_str());
  EXPECT_EQ(platform::InitPlatform(), -1);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);  // refused before anything was opened
  EXPECT_EQ(platform::ShutdownPlatform(), 0);

  if (GetParam() == ChildEnd::kKilled) {
    kill(child, SIGKILL);
  } else {
    (void)!write(finish[1], "x", 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  close(ready[0]);
  close(finish[1]);

  platform::SetWindowTitle(caption.c_str());
  EXPECT_EQ(platform::InitPlatform(), 0);
  EXPECT_EQ(platform::ShutdownPlatform(), 0);
}

INSTANTIATE_TEST_SUITE_P(Ends, SecondCopyTest, testing::Values(ChildEnd::kExits, ChildEnd::kKilled),
                         [](const testing::TestParamInfo<ChildEnd>& info) {
                           return std::string(info.param == ChildEnd::kExits ? "ChildExits"
                                                                               : "ChildKilledWithSigkill");
                         });

}  // namespace
