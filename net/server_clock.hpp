// Estimate of how the server's tick clock relates to the local frame clock,
// from the frames of the last five seconds, so that things the server timed
// in ticks are shown at the right local moment, a little behind real time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace kr::net {

class ServerClock {
  public:
    // Drops every sample and starts again from this tick; a tick length of 0
    // or less is taken as 10 ms.
    void reset(std::uint64_t tick, std::int32_t tickMillis, double now);
    // One frame's tick, seen at local time now (seconds).
    void addSample(std::uint64_t tick, double now);
    // Local time of server time s (seconds), held between now - 0.5 and
    // now + view delay + 0.1; now itself while nothing is known.
    double toLocal(double serverSeconds, double now) const;
    // Largest minus smallest offset of the samples kept.
    double spread() const;
    // Server time in seconds of a tick.
    double serverSeconds(std::uint64_t tick) const;

    void setViewDelay(double seconds) { viewDelay_ = seconds > 0 ? seconds : 0; }
    bool known() const { return !samples_.empty(); }
    std::size_t sampleCount() const { return samples_.size(); }
    std::int32_t tickMillis() const { return tickMillis_; }
    double offset() const { return offset_; }
    double viewDelay() const { return viewDelay_; }

  private:
    struct Sample {
        double local;
        double offset; // server time minus local time, the largest at this time
        double lowest; // the smallest at this time
    };
    std::deque<Sample> samples_;
    std::int32_t tickMillis_ = 10;
    double offset_ = 0;
    double viewDelay_ = 0.1;
};

} // namespace kr::net
