// The offset kept is the largest of the samples: the frame that arrived with
// the least delay shows the server's clock most closely.
#include "net/server_clock.hpp"

#include <algorithm>

namespace kr::net {

void ServerClock::reset(std::uint64_t tick, std::int32_t tickMillis, double now) {
    tickMillis_ = tickMillis > 0 ? tickMillis : 10;
    samples_.clear();
    addSample(tick, now);
}

double ServerClock::serverSeconds(std::uint64_t tick) const {
    return static_cast<double>(tick) * tickMillis_ / 1000.0;
}

// Frames opened in one tick share its time and so one sample, which keeps the
// samples to the ticks of five seconds however many frames a server sends.
void ServerClock::addSample(std::uint64_t tick, double now) {
    double offset = serverSeconds(tick) - now;
    if (!samples_.empty() && samples_.back().local == now) {
        Sample& last = samples_.back();
        last.offset = std::max(last.offset, offset);
        last.lowest = std::min(last.lowest, offset);
        offset_ = std::max(offset_, offset);
        return;
    }
    samples_.push_back({now, offset, offset});
    while (samples_.size() > 1 && samples_.front().local < now - 5.0) samples_.pop_front();
    offset_ = samples_.front().offset;
    for (const Sample& s : samples_) offset_ = std::max(offset_, s.offset);
}

double ServerClock::toLocal(double serverSeconds, double now) const {
    if (samples_.empty()) return now;
    double t = serverSeconds - offset_ + viewDelay_;
    return std::clamp(t, now - 0.5, now + viewDelay_ + 0.1);
}

double ServerClock::spread() const {
    if (samples_.empty()) return 0;
    double lo = samples_.front().lowest;
    for (const Sample& s : samples_) lo = std::min(lo, s.lowest);
    return offset_ - lo;
}

} // namespace kr::net
