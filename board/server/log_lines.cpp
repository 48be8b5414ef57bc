/*
 * Hands log lines from the calling threads to one background thread, through a queue guarded by a
 * mutex. Callers only append and signal; the thread takes the whole queue at once and writes it to
 * stderr with the lock released. The destructor sets a flag, wakes the thread and joins it.
 */
#include "server/log_lines.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

namespace board {
namespace {

constexpr std::size_t kMaxWaitingLines = 10000;

class Writer {
public:
    Writer() : thread_([this] { Run(); }) {}
    // At exit: what is queued is written first.
    ~Writer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void Add(std::string line) {
        {
            std::lock_guard lock(mutex_);
            if (waiting_.size() >= kMaxWaitingLines) {
                // No wake-up is needed here: a full queue already gives the thread a pass, which
                // also reports this count.
                ++dropped_;
                return;
            }
            waiting_.push_back(std::move(line));
        }
        wake_.notify_one();
    }

private:
    void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
            if (waiting_.empty() && stopping_) return;
            std::deque<std::string> lines;
            // Leaves an empty queue behind, so the limit counts only lines not yet taken.
            lines.swap(waiting_);
            const std::size_t dropped = dropped_;
            dropped_ = 0;
            lock.unlock();
            if (dropped > 0) {
                std::fprintf(stderr, "orvenhal-board: %zu log lines dropped (the log was slow)\n",
                             dropped);
            }
            for (const std::string& line : lines) {
                std::fwrite(line.data(), 1, line.size(), stderr);
                std::fputc('\n', stderr);
            }
            std::fflush(stderr);
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::string> waiting_;
    std::size_t dropped_ = 0;
    bool stopping_ = false;
    // Declared last, so that the mutex, queue and flags exist before Run starts using them.
    std::thread thread_;
};

}  // namespace

void LogLine(std::string line) {
    static Writer writer;
    writer.Add(std::move(line));
}

}  // namespace board
