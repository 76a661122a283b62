// The relay's promises against a search over attack strategies, on a driven
// clock: for the suite's seeds no strategy may break one. KESTU_RELAY_SEARCH
// names how many strategies each seed tries, for a longer search by hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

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
constexpr bool kInstrumented = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kInstrumented = true;
#else
constexpr bool kInstrumented = false;
#endif
#else
constexpr bool kInstrumented = false;
#endif
constexpr int kStrategies = kInstrumented ? 2 : 12;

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

// Strategies the search found that broke a promise, each kept as it was found; the instrumented build runs the
// first only.
TEST(RelaySearch, StrategiesItFoundBreakNoPromise) {
  using testserver::AttackAct;
  using testserver::AttackFrom;
  using testserver::AttackGroup;
  struct Found {
    const char* what;
    int64_t round_trip_ms;
    std::vector<AttackGroup> groups;
  };
  const Found found[] = {
      {"copies 1 ms late from 256 addresses: a player whose connection was taken came back while a copy held its "
       "session's mark, and its new connection, not live, was taken at once",
       20,
       {{AttackFrom::kOneAddress, 8, 1000, 5000, 250, AttackAct::kCopies, 200, 0, 0, 0},
        {AttackFrom::kManyAddresses, 240, 0, 2000, 0, AttackAct::kCopies, 200, 0, 1, -1}}},
      {"a newcomer whose own address had spent its pace of takes was refused, while the players' address held 166 "
       "places that settled since their answer: sharing looked only at the quiet ones smaller sites held",
       80,
       {{AttackFrom::kPlayersAddress, 240, 0, 5000, 0, AttackAct::kFreshHandshake, 500, 0, 0, 0},
        {AttackFrom::kEightAddresses, 64, 500, 0, 10, AttackAct::kCopies, 200, 0, 1, -1},
        {AttackFrom::kOneAddress, 240, 500, 100, 0, AttackAct::kCopies, 800, 0, 1, 0}}},
      {"copies as the original goes, from 256 addresses: a player came back while a copy held its session's first "
       "mark, and its own data went after the copy's in every pass",
       80,
       {{AttackFrom::kPlayersAddress, 240, 3000, 5000, 10, AttackAct::kOwnSessions, 500, 8, 0, 0},
        {AttackFrom::kManyAddresses, 240, 0, 500, 10, AttackAct::kCopies, 100, 0, 0, 0}}},
      {"copies 1 ms late from 8 addresses: a player's first data, waiting with its connect, was read in the pass of "
       "the copy that came after it, while its session was marked nowhere, and the copy opened first",
       20,
       {{AttackFrom::kManyAddresses, 32, 0, 5000, 250, AttackAct::kFreshHandshake, 0, 0, 0, 0},
        {AttackFrom::kEightAddresses, 240, 0, 0, 0, AttackAct::kCopies, 800, 0, 1, -1},
        {AttackFrom::kOneAddress, 32, 3000, 1100, 10, AttackAct::kFreshHandshake, 0, 0, 0, 0}}},
      {"copies as the original goes from the players' own address: the players' data went in the order read, and "
       "the copies answered in their place",
       20,
       {{AttackFrom::kPlayersAddress, 8, 500, 100, 1, AttackAct::kCopies, 200, 0, 0, -1},
        {AttackFrom::kPlayersAddress, 480, 0, 100, 10, AttackAct::kJunk, 800, 0, 0, 0}}},
      // Breaches of the judging, not the rules: the players' own site held its share of a full relay.
      {"sessions of its own down 480 connections from 8 addresses as the players start: a site holding no place "
       "that carries no player, and fewer places in all, took a player's settling place, its site's only such one, "
       "in a relay all but full of live sessions",
       2,
       {{AttackFrom::kEightAddresses, 480, 0, 500, 0, AttackAct::kOwnSessions, 200, 0, 0, -1},
        {AttackFrom::kEightAddresses, 64, 0, 990, 10, AttackAct::kOwnSessions, 800, 1, 0, -1}}},
      {"one silent place each from 256 addresses as the players start: a player was refused while sites holding one "
       "more place that carries no player than its own, all settling, could only have swapped with it",
       80,
       {{AttackFrom::kPlayersAddress, 64, 0, 900, 1, AttackAct::kSameHandshake, 0, 0, 0, -1},
        {AttackFrom::kManyAddresses, 64, 0, 1100, 0, AttackAct::kNothing, 0, 0, 0, -1},
        {AttackFrom::kManyAddresses, 240, 0, 5000, 1, AttackAct::kNothing, 500, 0, 0, -1}}},
      // The relay filled with live sessions within a second of the take: more players came at once than it holds.
      {"sessions of its own down 480 connections held from 256 addresses as the players start: a site holding one "
       "live session took a player's settling place, its site's only one, and the relay was full of live sessions "
       "from then on",
       20,
       {{AttackFrom::kOneAddress, 32, 1000, 2000, 0, AttackAct::kOwnSessions, 500, 0, 0, -1},
        {AttackFrom::kManyAddresses, 64, 0, 1100, 10, AttackAct::kCopies, 200, 0, 0, -1},
        {AttackFrom::kManyAddresses, 480, 0, 0, 10, AttackAct::kOwnSessions, 200, 0, 0, -1}}},
      {"sessions of its own down 480 connections from 256 addresses, each reopened a second after its connect: a "
       "player's settling place taken while every other of the 256 was live or accepted in that loop",
       20,
       {{AttackFrom::kPlayersAddress, 1, 500, 900, 1, AttackAct::kJunk, 500, 0, 0, -1},
        {AttackFrom::kManyAddresses, 8, 500, 990, 10, AttackAct::kSameHandshake, 100, 0, 0, -1},
        {AttackFrom::kManyAddresses, 480, 0, 990, 1, AttackAct::kOwnSessions, 500, 0, 0, -1}}},
      // Found against a planted fault, which it catches where the suite's seeds do not: a site's cap counting its
      // settling places.
      {"sessions of its own down 240 connections from the players' address beside 8 junk places of one address: "
       "a newcomer of the players' address refused while that address held 8 places that carry no player",
       2,
       {{AttackFrom::kPlayersAddress, 240, 0, 0, 10, AttackAct::kOwnSessions, 100, 0, 0, -1},
        {AttackFrom::kOneAddress, 8, 0, 5000, 1, AttackAct::kJunk, 0, 0, 0, -1}}},
  };
  for (const Found& f : found) {
    if (kInstrumented && &f != found) break;
    testserver::AttackStrategy s;
    s.round_trip_ms = f.round_trip_ms;
    s.groups = f.groups;
    const testserver::RelayRun run = testserver::relay_simulate(testserver::RelayScene{}, s);
    EXPECT_TRUE(run.breaches.empty()) << f.what << "\n" << testserver::relay_describe(s) << Breaches(run);
  }
}

}  // namespace
