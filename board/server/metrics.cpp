/*
 * Counts events in memory and writes them out as Prometheus text. The event methods and Render
 * take the same mutex, so a scrape sees each event whole or not at all. Labelled events go through
 * Count, which cleans the label with Label and bounds how many a family holds. Render adds figures
 * its caller passes in, for the queue and the verifier threads, and builds the text with Family
 * for a family's header lines and Sample for each value.
 */
#include "server/metrics.h"

#include <cstdio>

namespace board {
namespace {

// Upper bounds of the verification time histogram, in seconds.
constexpr double kBounds[] = {0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 10, 60};
constexpr std::size_t kMaxLabels = 64;

void Family(std::string& out, const char* name, const char* type, const char* help) {
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

// `name` carries its labels already, if it has any. Seventeen significant digits let a double be
// read back unchanged; counts convert to double exactly up to 2^53.
void Sample(std::string& out, const std::string& name, double value) {
    char text[64];
    std::snprintf(text, sizeof text, " %.17g\n", value);
    out += name;
    out += text;
}

// Values go between the quotes unescaped, which works because Label leaves no quote, backslash or
// line end in a key.
void Labelled(std::string& out, const char* name, const char* label,
              const std::map<std::string, std::uint64_t>& family) {
    for (const auto& [value, count] : family) {
        Sample(out, std::string(name) + "{" + label + "=\"" + value + "\"}",
               static_cast<double>(count));
    }
}

}  // namespace

// Looks at the first 40 bytes only. Each byte outside the allowed set becomes _, so "Too-Big"
// gives "_oo__ig", and different values can end up sharing one key.
std::string Metrics::Label(const std::string& value) {
    std::string out;
    for (const char c : value.substr(0, 40)) {
        const bool fits = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        out += fits ? c : '_';
    }
    return out.empty() ? "other" : out;
}

// The caller holds mutex_, which is not recursive, so no lock is taken here.
void Metrics::Count(std::map<std::string, std::uint64_t>& family, const std::string& label) {
    const std::string key = Label(label);
    // A full family still counts the labels it already holds; only a new one goes to "other", the
    // key an empty label also gets.
    if (family.size() >= kMaxLabels && family.count(key) == 0) {
        ++family["other"];
        return;
    }
    ++family[key];
}

void Metrics::Request(int status) {
    std::lock_guard lock(mutex_);
    Count(requests_, std::to_string(status));
}

void Metrics::Submission(const std::string& outcome) {
    std::lock_guard lock(mutex_);
    Count(submissions_, outcome);
}

void Metrics::RateLimited(bool submission) {
    std::lock_guard lock(mutex_);
    Count(rate_limited_, submission ? "submit" : "read");
}

void Metrics::Verdict(const std::string& outcome, double seconds, std::int64_t frames) {
    std::lock_guard lock(mutex_);
    Count(verdicts_, outcome);
    ++verifications_;
    verification_seconds_ += seconds;
    if (frames > 0) verified_frames_ += static_cast<std::uint64_t>(frames);
    // Buckets are cumulative, as the format wants: 0.3 s adds one to the buckets for 0.5, 1, 2.5,
    // 10 and 60. A time above 60 s enters none and shows only in verifications_. buckets_ has ten
    // places, so kBounds must not grow without it.
    for (std::size_t k = 0; k < std::size(kBounds); ++k) {
        if (seconds <= kBounds[k]) ++buckets_[k];
    }
}

std::string Metrics::Render(const QueueCounts& counts, std::int64_t now_ms, int verifiers_alive,
                            int verifiers) const {
    std::string out;
    std::lock_guard lock(mutex_);
    Family(out, "orvenhal_board_http_requests_total", "counter",
           "HTTP requests answered, by status.");
    Labelled(out, "orvenhal_board_http_requests_total", "code", requests_);
    Family(out, "orvenhal_board_submissions_total", "counter",
           "Recordings submitted, by outcome (accepted or the refusal's code).");
    Labelled(out, "orvenhal_board_submissions_total", "outcome", submissions_);
    Family(out, "orvenhal_board_rate_limited_total", "counter",
           "Requests refused by the per-address rate limits, by kind.");
    Labelled(out, "orvenhal_board_rate_limited_total", "kind", rate_limited_);
    Family(out, "orvenhal_board_verdicts_total", "counter",
           "Verdicts written by this process's verifiers, by outcome (verified or the reason).");
    Labelled(out, "orvenhal_board_verdicts_total", "outcome", verdicts_);
    Family(out, "orvenhal_board_verification_seconds", "histogram",
           "Wall-clock time of one verification.");
    for (std::size_t k = 0; k < std::size(kBounds); ++k) {
        char bound[32];
        std::snprintf(bound, sizeof bound, "%g", kBounds[k]);
        Sample(out, std::string("orvenhal_board_verification_seconds_bucket{le=\"") + bound + "\"}",
               static_cast<double>(buckets_[k]));
    }
    // The count of all verifications serves as the +Inf bucket, which must equal the _count sample
    // below.
    Sample(out, "orvenhal_board_verification_seconds_bucket{le=\"+Inf\"}",
           static_cast<double>(verifications_));
    Sample(out, "orvenhal_board_verification_seconds_sum", verification_seconds_);
    Sample(out, "orvenhal_board_verification_seconds_count", static_cast<double>(verifications_));
    Family(out, "orvenhal_board_verified_frames_total", "counter",
           "Frames of the recordings verified (divided by the seconds' sum: frames a second).");
    Sample(out, "orvenhal_board_verified_frames_total", static_cast<double>(verified_frames_));
    Family(out, "orvenhal_board_verification_frames_per_second", "gauge",
           "Frames verified per second of verification, over this process's life.");
    // Zero until some verification time has been added, which avoids dividing by zero.
    Sample(out, "orvenhal_board_verification_frames_per_second",
           verification_seconds_ > 0 ? static_cast<double>(verified_frames_) / verification_seconds_
                                     : 0);
    Family(out, "orvenhal_board_queue_length", "gauge", "Runs waiting to be verified.");
    Sample(out, "orvenhal_board_queue_length", static_cast<double>(counts.queued));
    Family(out, "orvenhal_board_queue_oldest_age_seconds", "gauge",
           "How long the oldest queued run has waited (0: none waits).");
    // With a submission time later than now_ms, as when clocks differ, the age is 0 rather than
    // negative; a run submitted 1500 ms ago gives 1.5.
    Sample(out, "orvenhal_board_queue_oldest_age_seconds",
           counts.oldest_queued_at_ms > 0 ? static_cast<double>(std::max<std::int64_t>(
                                                0, now_ms - counts.oldest_queued_at_ms)) /
                                                1000.0
                                          : 0);
    Family(out, "orvenhal_board_runs", "gauge", "Runs on the board, by state.");
    Sample(out, "orvenhal_board_runs{state=\"verified\"}", static_cast<double>(counts.verified));
    Sample(out, "orvenhal_board_runs{state=\"refused\"}", static_cast<double>(counts.refused));
    Sample(out, "orvenhal_board_runs{state=\"hidden\"}", static_cast<double>(counts.hidden));
    Family(out, "orvenhal_board_verifiers", "gauge", "Verifier threads of this process.");
    Sample(out, "orvenhal_board_verifiers{state=\"alive\"}", verifiers_alive);
    Sample(out, "orvenhal_board_verifiers{state=\"configured\"}", verifiers);
    return out;
}

}  // namespace board
