// The second-copy guard: names per user and caption, another process holding
// the guard, whether it ends normally or is killed, and another user's process
// holding a name, which must not stop the game.
#include <SDL.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

#include <ostream>
#include <string>

#include "platform/platform.h"
#include "platform/sdl/instance_guard.h"
#include "test_support.h"

namespace {

using platform::sdl::InstanceGuard;

TEST(InstanceGuard, NamesDifferPerCaptionAndFitTheSocketAddress) {
    EXPECT_EQ(InstanceGuard::Name("Orvenhal"),
              "orvenhal-instance-" + std::to_string(getuid()) + "-Orvenhal");
    // Replacing awkward characters with one common substitute would give both captions the same
    // name, and two different games would then block each other.
    EXPECT_NE(InstanceGuard::Name("a/b"), InstanceGuard::Name("a_b"));
    // Captions may hold bytes outside ASCII; these two differ in their second byte alone.
    EXPECT_NE(InstanceGuard::Name("\x82\xa0"), InstanceGuard::Name("\x82\xa1"));
    // Both captions are 300 characters long and differ only in the last one, so simply cutting
    // them to length would make their names equal.
    const std::string long_a(300, 'a');
    const std::string long_b = std::string(299, 'a') + "b";
    // On Linux sun_path has 108 bytes, and an abstract name spends the first on a zero byte, which
    // leaves 107.
    EXPECT_LE(InstanceGuard::Name(long_a).size(), 107u);
    EXPECT_NE(InstanceGuard::Name(long_a), InstanceGuard::Name(long_b));
}

TEST(InstanceGuard, OneHolderPerCaption) {
    const std::string caption = orvenhal_test::UniqueCaption();
    InstanceGuard first;
    InstanceGuard second;
    EXPECT_EQ(first.Acquire(caption), InstanceGuard::Result::kAcquired);
    // The guard also works between two objects in one process, not just between processes.
    EXPECT_EQ(second.Acquire(caption), InstanceGuard::Result::kHeldElsewhere);
    // A refused guard stays usable. It still holds this other name when it asks for the first
    // caption again below.
    EXPECT_EQ(second.Acquire(caption + "-other"), InstanceGuard::Result::kAcquired);
    first.Release();
    EXPECT_EQ(second.Acquire(caption), InstanceGuard::Result::kAcquired);
}

enum class ChildEnd { kExits, kKilled };

// Lets gtest print the parameter as a word instead of a number. It must stay in the namespace of
// ChildEnd for gtest to find it.
void PrintTo(ChildEnd end, std::ostream* os) {
    *os << (end == ChildEnd::kExits ? "exits" : "killed");
}

class SecondCopyTest : public testing::TestWithParam<ChildEnd> {};

// A child process stands in for the copy already running.
TEST_P(SecondCopyTest, IsRefusedWhileTheFirstRunsAndAllowedAfter) {
    const std::string caption = orvenhal_test::UniqueCaption();
    // Two pipes, one for each direction: the child reports on ready that it holds the guard, and
    // waits on finish to be told to end.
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
        // Written after Acquire has answered, so once the parent has read the byte the guard is
        // known to be held or refused.
        if (write(ready[1], &byte, 1) != 1) _exit(2);
        char ignored;
        (void)!read(finish[0], &ignored, 1);  // until told to end (or killed)
        // _exit runs no destructors and keeps the child out of the rest of the test run. The guard
        // is therefore given up by the process ending, in this case as in the killed one.
        _exit(0);
    }
    // With the parent's copy closed, a child that dies before writing makes the read below return
    // 0 instead of blocking for good.
    close(ready[1]);
    close(finish[0]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');

    // Uses the child's caption, so InitPlatform competes for the same guard name.
    platform::SetWindowTitle(caption.c_str());
    EXPECT_EQ(platform::InitPlatform(), -1);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);  // refused before anything was opened
    EXPECT_EQ(platform::ShutdownPlatform(), 0);

    if (GetParam() == ChildEnd::kKilled) {
        // SIGKILL cannot be caught, so the child gets no chance to clean up and nothing stale may
        // remain to block the next start.
        kill(child, SIGKILL);
    } else {
        (void)!write(finish[1], "x", 1);
    }
    int status = 0;
    // Waits until the child has really ended; otherwise the second InitPlatform could run while
    // the name is still held.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(ready[0]);
    close(finish[1]);

    platform::SetWindowTitle(caption.c_str());
    EXPECT_EQ(platform::InitPlatform(), 0);
    EXPECT_EQ(platform::ShutdownPlatform(), 0);
}

INSTANTIATE_TEST_SUITE_P(Ends, SecondCopyTest, testing::Values(ChildEnd::kExits, ChildEnd::kKilled),
                         [](const testing::TestParamInfo<ChildEnd>& info) {
                             return std::string(info.param == ChildEnd::kExits
                                                    ? "ChildExits"
                                                    : "ChildKilledWithSigkill");
                         });

// Who holds a name before the game starts, as another user.
struct ForeignHolderCase {
    const char* name;
    // The name held, made from the game's caption and this user's guard name.
    std::string (*held_name)(const std::string& caption, const std::string& ours);
    // A listening socket accepts connections and a merely bound one refuses them, yet both make a
    // second bind of the same name fail. The cases cover both kinds of holder.
    bool listens;
};

void PrintTo(const ForeignHolderCase& c, std::ostream* os) {
    *os << c.name;
}

class ForeignHolderTest : public testing::TestWithParam<ForeignHolderCase> {};

// Binds `name` in the abstract namespace as the user `nobody`, listening or
// not, and waits until killed. Returns the child's pid; reports through
// `ready` whether the name was bound.
pid_t HoldAsNobody(const std::string& name, bool listens, int ready) {
    const pid_t child = fork();
    // The parent returns here, also with -1 when fork failed, which the caller checks.
    if (child != 0) return child;
    const passwd* nobody = getpwnam("nobody");
    // Falls back to 65534 where the system has no nobody entry.
    const uid_t uid = nobody != nullptr ? nobody->pw_uid : 65534;
    const gid_t gid = nobody != nullptr ? nobody->pw_gid : 65534;
    char byte = 'n';
    // The groups go first, because after setresuid the process is no longer root and could not
    // change them. Setting the real, effective and saved IDs together leaves no way back to root.
    if (setgroups(0, nullptr) == 0 && setresgid(gid, gid, gid) == 0 &&
        setresuid(uid, uid, uid) == 0) {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copying from the second byte leaves the first one zero, which is what marks a name as
        // abstract on Linux.
        std::memcpy(address.sun_path + 1, name.data(), name.size());
        // Each byte counted here is part of an abstract name, so the length must end exactly at
        // the last character. Passing sizeof(address) would bind a different name, padded with
        // zeros.
        const auto length =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        if (fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
            (!listens || listen(fd, 1) == 0)) {
            byte = 'y';
        }
    }
    if (write(ready, &byte, 1) != 1) _exit(2);
    // The name lasts as long as the socket is open, so the child has to stay alive. It never
    // returns into the test code.
    for (;;) pause();
}

TEST_P(ForeignHolderTest, DoesNotStopTheGame) {
    if (geteuid() != 0) {
        GTEST_SKIP()
            << "holding a name as another user needs root (fork, then setresuid to nobody)";
    }
    const ForeignHolderCase& c = GetParam();
    const std::string caption = orvenhal_test::UniqueCaption();
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child =
        HoldAsNobody(c.held_name(caption, InstanceGuard::Name(caption)), c.listens, ready[1]);
    // Must come before the kill below: a pid of -1 passed to kill would signal every process this
    // one may reach.
    ASSERT_GE(child, 0);
    close(ready[1]);
    char byte = 0;
    // Kept in a variable instead of asserted, since returning here would leave the child behind,
    // paused forever.
    const bool read_ok = read(ready[0], &byte, 1) == 1;
    close(ready[0]);

    // InitPlatform is expected to answer 0 or -1 in these tests, so -2 marks a start that was not
    // tried.
    int init_result = -2;
    if (read_ok && byte == 'y') {
        platform::SetWindowTitle(caption.c_str());
        init_result = platform::InitPlatform();
        platform::ShutdownPlatform();
    }
    // The child is ended and reaped before the checks, because a failing ASSERT leaves the
    // function at once.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_EQ(byte, 'y') << "the other user's process could not hold the name";
    EXPECT_EQ(init_result, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ForeignHolderTest,
    testing::Values(
        // What every user's game held before the name carried the user id.
        ForeignHolderCase{"OldSharedName",
                          [](const std::string& caption, const std::string&) {
                              // The name without a user ID in it, so it differs from the one this
                              // user's game takes.
                              return "orvenhal-instance-" + caption;
                          },
                          false},
        // Another user's own game.
        ForeignHolderCase{"OtherUsersName",
                          [](const std::string& caption, const std::string&) {
                              const passwd* nobody = getpwnam("nobody");
                              const uid_t uid = nobody != nullptr ? nobody->pw_uid : 65534;
                              // Has the same form as this user's guard name but with the ID of
                              // nobody, so the two users' games can run side by side.
                              return "orvenhal-instance-" + std::to_string(uid) + "-" + caption;
                          },
                          true},
        // Squatting on this user's very name, listening like a game would, or not.
        ForeignHolderCase{"ThisUsersNameListening",
                          [](const std::string&, const std::string& ours) { return ours; }, true},
        ForeignHolderCase{"ThisUsersNameBoundOnly",
                          [](const std::string&, const std::string& ours) { return ours; }, false}),
    [](const testing::TestParamInfo<ForeignHolderCase>& info) {
        return std::string(info.param.name);
    });

}  // namespace
