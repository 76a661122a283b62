// The relay's promises against a search over attack strategies, on a driven
// clock: for the suite's seeds no strategy may break one. KESTU_RELAY_SEARCH
// names how many strategies each seed tries, for a longer search by hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/testserver/relay_search.h"

namespace {

std::string Breaches(const testserver::RelayRun& run) {
  std::string out;
  for (const auto& b : run.breaches)
    out += "promise " + std::to_string(b.promise) + " at " + std::to_string(b.at_ms) + " ms: " + b.what + "\n";
  return out;
}

// The instrumented build runs the search some ten times slower: there it tries a few strategies a seed, enough to
// look for memory faults, and the optimised build searches.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kStrategies = 2;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int kStrategies = 2;
#else
constexpr int kStrategies = 12;
#endif
#else
constexpr int kStrategies = 12;
#endif

TEST(RelaySearch, NoStrategyOfTheSuitesSeedsBreaksAPromise) {
  const char* more = std::getenv("KESTU_RELAY_SEARCH");
  const int strategies = more != nullptr ? std::atoi(more) : kStrategies;
  const char* first = std::getenv("KESTU_RELAY_SEARCH_SEED");
  const uint64_t from = first != nullptr ? uint64_t(std::atoll(first)) : 1;
  for (uint64_t seed = from; seed < from + 3; ++seed) {
    const testserver::RelaySearch s = testserver::relay_search(testserver::RelayScene{}, seed, strategies);
    EXPECT_TRUE(s.run.breaches.empty()) << "seed " << seed << ", after " << s.tried << " strategies:\n"
                                        << testserver::relay_describe(s.worst) << Breaches(s.run);
    std::printf("seed %llu: %d strategies, worst: %d of %d newcomers in, slowest %lld ms, players waited %lld ms\n%s",
                (unsigned long long)seed, s.tried, s.run.newcomers_in, s.run.newcomers,
                (long long)s.run.slowest_newcomer_ms, (long long)s.run.longest_player_wait_ms,
                testserver::relay_describe(s.worst).c_str());
  }
}

}  // namespace
