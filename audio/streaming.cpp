// Streamed sounds: each playing segmented voice keeps the segment it is in
// and the next two resident (wrapping to the loop's segment), loaded on the
// decode worker ahead of need, or read at once without a worker. Only the
// segments a record has asked for or put are looked at, so a feed costs the
// same for 3 segments as for 65,536.
#include "audio/audio.hpp"

#include <algorithm>

namespace kr::audio {

namespace {

bool contains(const std::vector<std::uint32_t>& v, std::uint32_t k) {
    return std::find(v.begin(), v.end(), k) != v.end();
}

void remove(std::vector<std::uint32_t>& v, std::uint32_t k) { std::erase(v, k); }

void add(std::vector<std::uint32_t>& v, std::uint32_t k) {
    if (!contains(v, k)) v.push_back(k);
}

struct Wanted {
    std::uint32_t k[3];
    int n = 0;
    bool has(std::uint32_t j) const { return std::find(k, k + n, j) != k + n; }
};

// The current segment and the next two, wrapping onto the loop's segment for
// a looping voice.
Wanted wantedSegments(const Clip& clip, bool loop) {
    Wanted w;
    std::uint64_t S = clip.blocksPerSegment, N = clip.segments;
    std::uint64_t c = clip.stream->currentBlock.load(std::memory_order_relaxed) / S;
    std::uint64_t L = clip.loopStart / clip.framesPerBlock / S;
    for (std::uint64_t i = 0; i < 3; ++i) {
        std::uint64_t k;
        if (c + i < N)
            k = c + i;
        else if (loop && L < N)
            k = L + (c + i - N) % (N - L);
        else
            break;
        w.k[w.n++] = std::uint32_t(k);
    }
    return w;
}

} // namespace

bool Audio::failSegment(Streaming& s, const std::string& entry, std::string_view text) {
    report(entry, text);
    if (s.id != 0) mixer_.stop(s.id, 0);
    return false;
}

bool Audio::feed(Streaming& s) {
    Stream& stream = *s.clip->stream;
    Wanted wanted = wantedSegments(*s.clip, s.loop);
    // Every segment that may be resident or is wanted, in ascending order.
    std::uint32_t look[16];
    int n = 0;
    for (std::uint32_t j : s.requested)
        if (n < 16) look[n++] = j;
    for (std::uint32_t j : s.held)
        if (n < 16) look[n++] = j;
    for (int i = 0; i < wanted.n && n < 16; ++i) look[n++] = wanted.k[i];
    std::sort(look, look + n);
    n = int(std::unique(look, look + n) - look);

    for (int i = 0; i < n; ++i) {
        std::uint32_t j = look[i];
        if (stream.has(j)) {
            remove(s.requested, j);
            add(s.held, j);
            if (!wanted.has(j)) {
                stream.drop(j);
                remove(s.held, j);
            }
            continue;
        }
        if (!wanted.has(j)) continue;
        std::string entry = s.name + "#" + std::to_string(j);
        const kw::PackEntry* e = s.pack->find(entry);
        if (e && worker_.joinable()) {
            if (std::uint32_t bad = s.damaged ? s.damaged->load() : 0; bad != 0)
                return failSegment(s, s.name + "#" + std::to_string(bad - 1), "damaged");
            if (contains(s.requested, j)) continue;
            s.requested.push_back(j);
            if (!s.damaged) s.damaged = std::make_shared<std::atomic<std::uint32_t>>(0);
            queueJob([e, pack = s.pack, stream = s.clip->stream, j,
                      expected = s.clip->segmentBytes(j), damaged = s.damaged] {
                kw::Bytes bytes;
                if (pack->readEntry(*e, bytes) && bytes.size() == expected)
                    stream->put(j, std::make_shared<const kw::Bytes>(std::move(bytes)));
                else
                    damaged->store(j + 1);
            });
            continue;
        }
        if (!e) return failSegment(s, entry, "missing from the pack");
        kw::Bytes bytes;
        if (!s.pack->readEntry(*e, bytes) || bytes.size() != s.clip->segmentBytes(j))
            return failSegment(s, entry, "damaged");
        stream.put(j, std::make_shared<const kw::Bytes>(std::move(bytes)));
        add(s.held, j);
    }
    return true;
}

void Audio::feedAll() {
    std::uint64_t resident = 0;
    for (Streaming& s : streams_) {
        feed(s);
        resident += s.clip->stream->resident();
    }
    maxSegments_ = std::max(maxSegments_, resident);
}

} // namespace kr::audio
