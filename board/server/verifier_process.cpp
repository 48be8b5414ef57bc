// The recording reaches the verifier through an in-memory file on its
// standard input, and its verdict comes back as one line on standard output.
#include "server/verifier_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace board {
namespace {

// More output than a verdict of any allowed length is not a verdict.
constexpr std::size_t kMaxOutput = 8u << 20;

// write may take only part of the bytes or be interrupted by a signal, so this goes on from `done`
// until all are out. An empty string succeeds without a call.
bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

Verdict Failed(const std::string& message) {
    return Verdict::Refused("verifier_failed", message);
}

}  // namespace

// Throws when this process cannot set up the child, and returns a refusal when the child itself
// fails. The pool depends on the difference: after an exception it writes nothing and lets the run
// be claimed again.
Verdict VerifyInChild(const std::string& recording, const VerifierLimits& limits) {
    const int input = memfd_create("orvenhal-recording", MFD_CLOEXEC);
    if (input < 0) throw std::runtime_error(std::string("memfd_create: ") + std::strerror(errno));
    // The child's standard input shares this file offset, so without the rewind it would start
    // reading at the end and see an empty recording.
    if (!WriteAll(input, recording) || lseek(input, 0, SEEK_SET) != 0) {
        close(input);
        throw std::runtime_error("cannot hand the recording to the verifier");
    }
    int out[2];
    // Other pool threads may fork at the same moment. Close-on-exec keeps this pipe's write end
    // out of their programs, where it would hold back the end of file awaited below.
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(input);
        throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    }

    // Everything the child needs is made before fork: after it, only calls
    // that are safe in a copy of a threaded process.
    const std::string frames = std::to_string(limits.max_frames);
    // These pointers borrow from limits.program and frames, which must stay alive and unchanged
    // until execve.
    std::vector<char*> argv = {const_cast<char*>(limits.program.c_str()),
                               const_cast<char*>("--max-frames"), const_cast<char*>(frames.c_str()),
                               nullptr};
    // A clean environment; the sanitizers' settings pass, for their builds.
    std::vector<std::string> env_text;
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name))
            env_text.push_back(std::string(name) + "=" + value);
    }
    std::vector<char*> envp;
    // Pointers are taken only once env_text is complete, because a growing vector moves its
    // strings and would leave earlier pointers dangling.
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    // At the soft limit the kernel sends SIGXCPU, and at the hard one SIGKILL: a limit of 10 s
    // gives 10 and 11.
    const rlimit cpu{static_cast<rlim_t>(limits.cpu_seconds),
                     static_cast<rlim_t>(limits.cpu_seconds + 1)};
    // Megabytes to bytes, widened before the shift: 512 becomes 536870912.
    const rlimit memory{static_cast<rlim_t>(limits.memory_mb) << 20,
                        static_cast<rlim_t>(limits.memory_mb) << 20};
    const rlimit none{0, 0};
    const pid_t parent = getpid();

    const pid_t pid = fork();
    if (pid < 0) {
        close(input), close(out[0]), close(out[1]);
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    }
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal will come; a changed parent
        // id reveals that.
        if (getppid() != parent) _exit(127);
        const int null = open("/dev/null", O_WRONLY);
        // dup2 clears close-on-exec on the copies, so descriptors 0 to 2 survive execve. Only
        // after this can everything from 3 up be closed.
        if (dup2(input, 0) < 0 || dup2(out[1], 1) < 0 || null < 0 || dup2(null, 2) < 0) _exit(127);
        close_range(3, ~0u, 0);
        (void)nice(limits.nice);
        setrlimit(RLIMIT_CPU, &cpu);
        if (limits.memory_mb > 0) setrlimit(RLIMIT_AS, &memory);
        // A zero file size stops the child from growing any file, while its verdict still gets out
        // because pipes are not subject to this limit.
        setrlimit(RLIMIT_FSIZE, &none);
        setrlimit(RLIMIT_CORE, &none);
        execve(argv[0], argv.data(), envp.data());
        // Reached only if execve fails. _exit skips the exit handlers and buffered output copied
        // from the parent.
        _exit(127);
    }
    close(input);
    // While the parent held its own write end, read would never report end of file.
    close(out[1]);

    std::string output;
    bool timed_out = false;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(limits.wall_seconds);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The time left is worked out afresh on every pass, so interruptions and small chunks
        // cannot stretch the limit.
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) continue;  // the deadline check above ends it
        char chunk[65536];
        const ssize_t n = read(out[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        output.append(chunk, static_cast<std::size_t>(n));
        if (output.size() > kMaxOutput) break;
    }
    close(out[0]);
    // Killed before the wait, which could otherwise block on a child that is still running.
    if (timed_out || output.size() > kMaxOutput) kill(pid, SIGKILL);
    int status = 0;
    // Collects the exit status, without which the child would stay behind as a zombie.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }

    // Tested before the signal, because the kill above would otherwise read as spent CPU time. The
    // pool looks for this reason to decide on a retry.
    if (timed_out) {
        return Verdict::Refused(std::string(kTimedOut), "the verifier took longer than " +
                                                            std::to_string(limits.wall_seconds) +
                                                            " s and was stopped");
    }
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        if (sig == SIGXCPU || sig == SIGKILL) {
            return Failed("the verifier ran out of its " + std::to_string(limits.cpu_seconds) +
                          " s of CPU time");
        }
        // The abbreviation comes without its prefix, so SEGV prints as SIGSEGV; a signal with no
        // name shows its number.
        const char* name = sigabbrev_np(sig);
        return Failed(std::string("the verifier crashed (SIG") +
                      (name != nullptr ? name : std::to_string(sig).c_str()) + ")");
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return Failed("the verifier failed (status " + std::to_string(WEXITSTATUS(status)) + ")");
    }
    // Output is parsed only after a clean exit with status 0, so a verdict printed before a crash
    // does not count.
    if (auto verdict = VerdictFromJson(output)) return *verdict;
    return Failed("the verifier gave no verdict (out of memory?)");
}

}  // namespace board
