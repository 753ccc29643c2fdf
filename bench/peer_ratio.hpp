// A reporter for benchmarks named "<work>/<who>[/<args>]" where one <who> is
// "ours": the library's own report (in the --benchmark_format asked for) goes
// to standard output unchanged; after it, on standard error, for each work and
// arguments, our rate beside every peer's and the ratio, with the load
// average, so that a run on a busy machine still compares like with like.
// With repetitions the best of each side is compared (the one least disturbed
// by other work), or the medians when only aggregates are reported.
#pragma once

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace benchpeer {

class PeerRatioReporter : public benchmark::BenchmarkReporter {
  public:
    bool ReportContext(const Context& context) override { return report_->ReportContext(context); }

    void ReportRuns(const std::vector<Run>& runs) override {
        report_->ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            const bool aggregate = r.run_type == Run::RT_Aggregate;
            if (aggregate && r.aggregate_name != "median") continue;
            const std::string& name = r.run_name.function_name;
            const auto slash = name.rfind('/');
            if (slash == std::string::npos) continue;
            const std::string work =
                name.substr(0, slash) + (r.run_name.args.empty() ? "" : "/" + r.run_name.args);
            Entry& e = works_[work];
            const std::string who = name.substr(slash + 1);
            if (!has(e, who)) e.order.push_back(who);
            Rate& best = e.rate[who];
            if (aggregate) {
                if (best.runs == 0) best.value = rate(r);
            } else {
                best.value = best.runs == 0 ? rate(r) : std::max(best.value, rate(r));
                ++best.runs;
            }
        }
    }

    void Finalize() override {
        report_->Finalize();
        std::fflush(stdout);
        double load[3] = {0, 0, 0};
        const int got = getloadavg(load, 3);
        std::fprintf(stderr, "\nours beside the peers (load average %.2f %.2f %.2f):\n",
                     got > 0 ? load[0] : 0, got > 1 ? load[1] : 0, got > 2 ? load[2] : 0);
        for (const auto& [work, e] : works_) {
            const auto ours = e.rate.find("ours");
            if (ours == e.rate.end()) continue;
            for (const std::string& who : e.order) {
                if (who == "ours") continue;
                const double mine = ours->second.value, peer = e.rate.at(who).value;
                std::fprintf(stderr, "  %-28s ours %10s  %-10s %10s  ratio %.2fx\n", work.c_str(),
                             human(mine).c_str(), who.c_str(), human(peer).c_str(),
                             peer > 0 ? mine / peer : 0.0);
            }
        }
    }

  private:
    // The best rate of the repetitions seen, or the median when only
    // aggregates are reported.
    struct Rate {
        double value = 0;
        int runs = 0;
    };
    struct Entry {
        std::vector<std::string> order;
        std::map<std::string, Rate> rate;
    };
    static bool has(const Entry& e, const std::string& who) { return e.rate.count(who) != 0; }

    // Bytes or items a second when the benchmark counts them, else runs a second.
    static double rate(const Run& r) {
        for (const char* counter : {"bytes_per_second", "items_per_second"})
            if (auto it = r.counters.find(counter); it != r.counters.end()) return it->second;
        const double seconds =
            r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
        return seconds > 0 ? 1 / seconds : 0;
    }
    static std::string human(double v) {
        char buf[32];
        const char* unit = "";
        for (const char* u : {"k", "M", "G"}) {
            if (v < 1000) break;
            v /= 1000, unit = u;
        }
        std::snprintf(buf, sizeof buf, "%.3g%s/s", v, unit);
        return buf;
    }

    // The reporter --benchmark_format names, as the library would make it.
    std::unique_ptr<benchmark::BenchmarkReporter> report_{
        benchmark::CreateDefaultDisplayReporter()};
    std::map<std::string, Entry> works_;
};

// The body of main for such a benchmark program.
inline int runWithRatios(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    PeerRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace benchpeer
