// The part of Google Benchmark's interface that the pass and screen benchmarks use, for their
// WebAssembly build (the library is not built for it): the same sources then time the same code
// in a browser's engine. Each benchmark runs for at least half a second of iterations, as many
// times as --benchmark_repetitions=N asks (default 1), and prints each run's mean time per
// iteration and, with repetitions, their median.
#pragma once

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace benchmark {

enum TimeUnit { kNanosecond, kMicrosecond, kMillisecond };

class State {
  public:
    State(int64_t iterations, int64_t arg) : iterations_(iterations), arg_(arg) {}

    // Counts down the iterations; the clock runs from the first to the last.
    class Iterator {
      public:
        explicit Iterator(State* state) : state_(state) {}
        int operator*() const { return 0; }
        Iterator& operator++() {
            --state_->left_;
            return *this;
        }
        bool operator!=(const Iterator&) const {
            if (state_->left_ > 0) return true;
            state_->stopMs_ = emscripten_get_now();
            return false;
        }

      private:
        State* state_;
    };
    Iterator begin() {
        left_ = iterations_;
        startMs_ = emscripten_get_now();
        return Iterator(this);
    }
    Iterator end() { return Iterator(this); }

    int64_t range(int) const { return arg_; }
    int64_t iterations() const { return iterations_; }
    double elapsedMs() const { return stopMs_ - startMs_; }

  private:
    int64_t iterations_;
    int64_t left_ = 0;
    int64_t arg_;
    double startMs_ = 0;
    double stopMs_ = 0;
};

template <class T> inline void DoNotOptimize(T const& value) {
    asm volatile("" : : "r"(&value) : "memory");
}
inline void ClobberMemory() {
    asm volatile("" : : : "memory");
}

namespace internal {

struct Benchmark {
    std::string name;
    void (*function)(State&);
    std::vector<int64_t> args;
    TimeUnit unit = kNanosecond;

    Benchmark* Unit(TimeUnit u) {
        unit = u;
        return this;
    }
    Benchmark* Arg(int64_t a) {
        args.push_back(a);
        return this;
    }
};

inline std::vector<Benchmark*>& registry() {
    static std::vector<Benchmark*> all;
    return all;
}

inline Benchmark* add(const char* name, void (*function)(State&)) {
    registry().push_back(new Benchmark{name, function, {}, kNanosecond});
    return registry().back();
}

// Mean time of one iteration in the benchmark's unit, over at least half a second.
inline double runOnce(const Benchmark& b, int64_t arg) {
    for (int64_t n = 1;; n *= 4) {
        State state(n, arg);
        b.function(state);
        if (state.elapsedMs() >= 500 || n >= (int64_t{1} << 40)) {
            const double perMs = state.elapsedMs() / static_cast<double>(n);
            return b.unit == kMillisecond   ? perMs
                   : b.unit == kMicrosecond ? perMs * 1e3
                                            : perMs * 1e6;
        }
    }
}

inline int runAll(int argc, char** argv) {
    int repetitions = 1;
    const char* filter = "";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--benchmark_repetitions=", 24) == 0)
            repetitions = std::max(1, std::atoi(argv[i] + 24));
        else if (std::strncmp(argv[i], "--benchmark_filter=", 19) == 0)
            filter = argv[i] + 19;
    }
    for (const Benchmark* b : registry()) {
        const std::vector<int64_t> args = b->args.empty() ? std::vector<int64_t>{0} : b->args;
        for (int64_t arg : args) {
            const std::string name =
                b->args.empty() ? b->name : b->name + "/" + std::to_string(arg);
            if (!std::strstr(name.c_str(), filter)) continue;
            const char* unit = b->unit == kMillisecond   ? "ms"
                               : b->unit == kMicrosecond ? "us"
                                                         : "ns";
            std::vector<double> times;
            for (int r = 0; r < repetitions; ++r) {
                times.push_back(runOnce(*b, arg));
                std::printf("%-40s %10.1f %s\n", name.c_str(), times.back(), unit);
            }
            if (repetitions > 1) {
                std::sort(times.begin(), times.end());
                std::printf("%-40s %10.1f %s\n", (name + "_median").c_str(),
                            times[times.size() / 2], unit);
            }
        }
    }
    return 0;
}

} // namespace internal
} // namespace benchmark

#define BENCHMARK_CONCAT(a, b) a##b
#define BENCHMARK_NAME(line) BENCHMARK_CONCAT(benchmark_registered_, line)
#define BENCHMARK(function)                                                                        \
    [[maybe_unused]] static ::benchmark::internal::Benchmark* BENCHMARK_NAME(__LINE__) =           \
        ::benchmark::internal::add(#function, function)
#define BENCHMARK_MAIN()                                                                           \
    int main(int argc, char** argv) {                                                              \
        return ::benchmark::internal::runAll(argc, argv);                                          \
    }
