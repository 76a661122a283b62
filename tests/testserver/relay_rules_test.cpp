// The relay's rules on their own, on a driven clock: what keeps a connection
// open and live, which site and source a connection counts against, which
// connection a full relay gives up, and what one pass passes on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/kestu_net.h"
#include "tests/testserver/relay_rules.h"

namespace {

using testserver::kRelayAdmit;
using testserver::kRelayRefuse;
using testserver::RelayClocks;
using testserver::RelayHeld;

std::vector<uint8_t> Address(const char* text) {
  kestu_addr a;
  EXPECT_TRUE(kestu_addr_resolve(&a, text, 0)) << text;
  return {a.socket_address.addr, a.socket_address.addr + 16};
}

TEST(RelayKeeping, DataKeepsAConnectionAndFreshHandshakesOnlyInItsFirstTenSeconds) {
  struct Event {
    int64_t ms;
    kestu_secure_outcome outcome;
  };
  struct Look {
    int64_t ms;
    bool idle, live, settling;
  };
  const struct {
    const char* name;
    std::vector<Event> events;  // after its accept at 0
    std::vector<Look> looks;
  } cases[] = {
      {"nothing keeps it past 10 s, and it settles for its first second",
       {},
       {{1000, false, false, true},
        {1001, false, false, false},
        {10000, false, false, false},
        {10001, true, false, false}}},
      {"a fresh handshake keeps it 10 s on and settles it for 1 s",
       {{3000, KESTU_SECURE_HANDSHAKE_NEW}},
       {{4000, false, false, true},
        {4001, false, false, false},
        {13000, false, false, false},
        {13001, true, false, false}}},
      {"its first fresh handshake ends its first second's settling",
       {{200, KESTU_SECURE_HANDSHAKE_NEW}},
       {{1200, false, false, true}, {1201, false, false, false}}},
      // A peer that sends a fresh handshake every 0.8 s kept its connection settling, and so out of its own site's
      // newcomers' reach, for as long as it kept it.
      {"only its first fresh handshake settles it; later ones keep it open",
       {{200, KESTU_SECURE_HANDSHAKE_NEW}, {1000, KESTU_SECURE_HANDSHAKE_NEW}, {1800, KESTU_SECURE_HANDSHAKE_NEW}},
       {{1200, false, false, true},
        {1201, false, false, false},
        {11800, false, false, false},
        {11801, true, false, false}}},
      {"a fresh handshake after its first 10 s keeps nothing",
       {{9000, KESTU_SECURE_HANDSHAKE_NEW}, {10001, KESTU_SECURE_HANDSHAKE_NEW}},
       {{10001, false, false, false}, {19001, true, false, false}}},
      {"a handshake answered again from its slot keeps nothing",
       {{5000, KESTU_SECURE_HANDSHAKE_AGAIN}},
       {{5000, false, false, false}, {10001, true, false, false}}},
      {"data keeps it and is live for 5 s",
       {{9000, KESTU_SECURE_DATA_OPENED}, {18000, KESTU_SECURE_DATA_OPENED}},
       {{14000, false, true, false},
        {14001, false, false, false},
        {28000, false, false, false},
        {28001, true, false, false}}},
      {"what opened nothing keeps nothing",
       {{1000, KESTU_SECURE_DATA_REFUSED},
        {2000, KESTU_SECURE_DATA_UNKNOWN},
        {3000, KESTU_SECURE_HANDSHAKE_LIMITED},
        {4000, KESTU_SECURE_HANDSHAKE_FULL},
        {5000, KESTU_SECURE_HANDSHAKE_BAD},
        {6000, KESTU_SECURE_IGNORED}},
       {{6000, false, false, false}, {10001, true, false, false}}},
  };
  for (const auto& c : cases) {
    testserver::RelayKeeping keeping;
    RelayClocks clocks = testserver::relay_accepted(0);
    size_t next = 0;
    for (const Look& look : c.looks) {
      for (; next < c.events.size() && c.events[next].ms <= look.ms; ++next) {
        keeping.took(&clocks, Address("127.0.0.2").data(), c.events[next].outcome, 7, c.events[next].ms);
      }
      const std::string at = std::string(c.name) + ", at " + std::to_string(look.ms) + " ms";
      EXPECT_EQ(testserver::relay_idle(clocks, look.ms), look.idle) << at;
      EXPECT_EQ(testserver::relay_live(clocks, look.ms), look.live) << at;
      EXPECT_EQ(testserver::relay_settling(clocks, look.ms), look.settling) << at;
    }
  }
}

// One session's data sent down many connections kept every one of them live;
// once a copy of a player's datagram opened first on a peer's connection, the
// mark stayed there and put the player's own data last in every pass; and a
// player that came back while a copy held its session's mark was not live. A
// session keeps at most two connections live, the marks stay where its data
// keeps opening, and a pass puts the first mark's data first.
TEST(RelayKeeping, ASessionKeepsAtMostTwoConnectionsLive) {
  testserver::RelayKeeping keeping;
  std::vector<RelayClocks> c(4, testserver::relay_accepted(0));  // connections 0 to 3, all accepted at 0
  const std::vector<uint8_t> from = Address("127.0.0.2");        // no session's handshake was seen
  auto data = [&](size_t on, uint64_t session, int64_t ms) {
    keeping.took(&c[on], from.data(), KESTU_SECURE_DATA_OPENED, session, ms);
  };
  auto live = [&](int64_t ms) {
    std::string l;
    for (const RelayClocks& x : c) l += testserver::relay_live(x, ms) ? 'L' : '-';
    return l;
  };
  // Session 7 down every connection in turn, as a player's and copies of it would come: the first two are live.
  for (size_t i = 0; i < c.size(); ++i) data(i, 7, 1000 + int64_t(i));
  EXPECT_EQ(live(1003), "LL--");
  EXPECT_EQ(keeping.marked(), 1u);
  // The others are not live but stay open on their own data, until 10 s after the last that opened on each: a copy
  // of a player's datagram that opened first elsewhere closes nothing.
  EXPECT_FALSE(testserver::relay_idle(c[0], 11000));
  EXPECT_TRUE(testserver::relay_idle(c[0], 11001));
  EXPECT_FALSE(testserver::relay_idle(c[3], 11003));
  // A third takes a mark only from one that has opened none of the session's data for the hold, the one that has
  // opened none for longest: a client carries its session over to a new connection when the old one is gone.
  data(0, 7, 1990);
  data(1, 7, 1995);
  data(3, 7, 1990 + testserver::kRelayMarkHoldMs - 1);
  EXPECT_EQ(live(2989), "LL--") << "both marks within the hold";
  data(3, 7, 1990 + testserver::kRelayMarkHoldMs);
  EXPECT_EQ(live(2990), "-L-L");
  EXPECT_EQ(keeping.marked(), 1u);
  // A player whose connection closed while a copy held the other mark is live again on its next connection at once.
  keeping.closed(&c[1], 3000);
  c[1] = testserver::relay_accepted(3000);
  data(1, 7, 3001);
  EXPECT_EQ(live(3001), "-L-L");
  // Another session's data takes a connection over; the one it carried is marked there no more.
  data(3, 8, 3500);
  data(0, 7, 3501);
  EXPECT_EQ(live(3501), "LL-L");
  EXPECT_EQ(keeping.marked(), 2u);
  // Sessions of their own keep connections of their own.
  data(2, 9, 3502);
  EXPECT_EQ(live(3502), "LLLL");
  EXPECT_EQ(live(8502), "--L-") << "live as long as a secure session is";
  // A connection closing forgets its mark; the session's next data marks another afresh.
  keeping.closed(&c[3], 3600);
  c[3] = testserver::relay_accepted(3600);
  EXPECT_EQ(keeping.marked(), 2u);
  data(3, 8, 4000);
  EXPECT_EQ(live(4000), "LLLL");
  EXPECT_EQ(keeping.marked(), 3u);
  // Data that did not open, and handshakes, move no mark.
  keeping.took(&c[2], from.data(), KESTU_SECURE_DATA_REFUSED, 11, 5000);
  keeping.took(&c[2], from.data(), KESTU_SECURE_HANDSHAKE_NEW, 11, 5000);
  EXPECT_EQ(live(5000), "LLLL");
  EXPECT_EQ(c[2].session, 9u);
  // Data naming a session marked on another connection first goes last in a pass: of a copy and its original read in
  // one pass, the connection that had the mark first opens. Its own first mark, unmarked, or no data: as it comes.
  auto naming = [](const char* tag, uint64_t session) {
    std::vector<uint8_t> d(64, 0);
    memcpy(d.data(), tag, 4);
    for (size_t i = 0; i < 8; ++i) d[4 + i] = uint8_t(session >> (8 * i));
    return d;
  };
  const struct {
    const char* name;
    std::vector<uint8_t> datagram;
    size_t on;
    bool last;
  } orders[] = {
      {"marked elsewhere", naming("KSTD", 8), 0, true},
      {"marked here", naming("KSTD", 8), 3, false},
      {"marked here second", naming("KSTD", 7), 0, true},
      {"marked here first", naming("KSTD", 7), 1, false},
      {"marked nowhere", naming("KSTD", 99), 0, false},
      {"a handshake", naming("KSTI", 8), 0, false},
      {"too short to name one", std::vector<uint8_t>{'K', 'S', 'T', 'D', 8}, 0, false},
  };
  for (const auto& o : orders) {
    EXPECT_EQ(keeping.elsewhere(&c[o.on], from.data(), o.datagram.data(), o.datagram.size()), o.last) << o.name;
  }
}

// A copy that won a race while a player's connection closed held the
// session's first mark, and put the player's own data last on every
// connection it opened after. The site the session's handshake came from is
// its home: data from it goes first, and takes a mark from another site's at
// once.
TEST(RelayKeeping, DataFromTheSiteOfASessionsHandshakeGoesBeforeCopiesFromElsewhere) {
  testserver::RelayKeeping keeping;
  const std::vector<uint8_t> home = Address("10.1.0.1"), away = Address("10.4.0.7");
  std::vector<RelayClocks> c(5, testserver::relay_accepted(0));  // 0, 3 and 4 from home; 1 and 2 from away
  const uint8_t* at[] = {home.data(), away.data(), away.data(), home.data(), home.data()};
  auto took = [&](size_t on, kestu_secure_outcome outcome, int64_t ms) {
    keeping.took(&c[on], at[on], outcome, 5, ms);
  };
  auto live = [&](int64_t ms) {
    std::string l;
    for (const RelayClocks& x : c) l += testserver::relay_live(x, ms) ? 'L' : '-';
    return l;
  };
  std::vector<uint8_t> datagram(64, 0);
  memcpy(datagram.data(), "KSTD", 4);
  datagram[4] = 5;
  auto last = [&](size_t on) { return keeping.elsewhere(&c[on], at[on], datagram.data(), datagram.size()); };
  took(0, KESTU_SECURE_HANDSHAKE_NEW, 1000);
  took(0, KESTU_SECURE_DATA_OPENED, 1100);
  took(1, KESTU_SECURE_DATA_OPENED, 1600);  // a copy that came first
  EXPECT_EQ(live(1600), "LL---");
  EXPECT_TRUE(last(1));
  EXPECT_FALSE(last(0));
  EXPECT_TRUE(last(3)) << "of the player's own site, the connection marked first goes first";
  // The player's connection closes; its next, from home, goes first although the copy's holds the first mark.
  keeping.closed(&c[0], 1700);
  c[0] = testserver::relay_accepted(1700);  // closed: a new connection in its place, not yet read
  EXPECT_TRUE(last(1));
  EXPECT_FALSE(last(3));
  took(3, KESTU_SECURE_DATA_OPENED, 1950);
  EXPECT_EQ(live(1950), "-L-L-");
  // Another copy's connection opens one while both marks keep opening: it takes none.
  took(1, KESTU_SECURE_DATA_OPENED, 2400);
  took(2, KESTU_SECURE_DATA_OPENED, 2450);
  EXPECT_EQ(live(2450), "-L-L-");
  // The player comes back again while the copies hold both marks: its data takes one of theirs at once.
  keeping.closed(&c[3], 2500);
  c[3] = testserver::relay_accepted(2500);
  took(2, KESTU_SECURE_DATA_OPENED, 2900);
  EXPECT_EQ(live(2900), "-LL--");
  took(4, KESTU_SECURE_DATA_OPENED, 2950);
  EXPECT_EQ(live(2950), "--L-L") << "the mark that opened none for longest left";
  EXPECT_FALSE(last(4));
  EXPECT_TRUE(last(2));
  // Marked nowhere for 10 s, the session's home is forgotten: the first mark goes first again.
  keeping.closed(&c[2], 3000);
  keeping.closed(&c[4], 3000);
  EXPECT_TRUE(last(1)) << "marked nowhere, it keeps its home while its player comes back";
  EXPECT_FALSE(last(3));
  c[0] = testserver::relay_accepted(13001);
  keeping.took(&c[0], home.data(), KESTU_SECURE_DATA_OPENED, 6, 13001);  // any datagram moves the clock on
  c[2] = testserver::relay_accepted(13001);
  took(2, KESTU_SECURE_DATA_OPENED, 13002);
  EXPECT_FALSE(last(2));
  EXPECT_TRUE(last(3));
}

// A connection held, as admission sees it at kNow, accepted long before:
// quiet since kept_ms (its data opened then, of a session it no longer
// carries), or live (its data opened then), or answered (its first fresh
// handshake answered then), or answered again (first then, and again at
// kNow); or accepted at kept_ms and silent since.
enum State { kQuiet, kLive, kSettling, kAnsweredAgain, kJustAccepted };
struct Held {
  const char* address;
  int64_t kept_ms;
  State state = kQuiet;
};
constexpr int64_t kNow = 10;

RelayHeld Make(const Held& h) {
  static uint64_t session = 0;
  RelayHeld r{};
  const std::vector<uint8_t> a = Address(h.address);
  memcpy(r.address, a.data(), 16);
  r.clocks = testserver::relay_accepted(h.kept_ms - (h.state == kJustAccepted ? 0 : 2000));
  if (h.state == kQuiet || h.state == kLive) r.clocks.data_ms = h.kept_ms;
  if (h.state == kLive) {
    r.clocks.session = ++session;
    r.clocks.opened_ms = h.kept_ms;
  }
  if (h.state == kSettling || h.state == kAnsweredAgain) {
    r.clocks.answered_ms = h.kept_ms;
    r.clocks.held_ms = h.state == kSettling ? h.kept_ms : kNow;
  }
  return r;
}

TEST(RelayAdmission, TakesNoLiveConnectionAndASiteAtItsCapTakesItsOwn) {
  const testserver::RelayCaps caps{4, 3};  // 4 in all, 3 a site
  const struct {
    const char* name;
    std::vector<Held> held;
    const char* asker;
    ptrdiff_t verdict;  // kRelayAdmit, kRelayRefuse or the index taken
  } cases[] = {
      {"room left", {{"127.0.0.2", 0}}, "127.0.0.3", kRelayAdmit},
      {"a site at its cap, every one live",
       {{"127.0.0.2", 0, kLive}, {"127.0.0.2", 1, kLive}, {"127.0.0.2", 2, kLive}},
       "127.0.0.2",
       kRelayRefuse},
      {"a site at its cap takes its own least recently active that is not live, not another site's",
       {{"127.0.0.2", 0, kLive}, {"127.0.0.2", 4}, {"127.0.0.2", 2}, {"127.0.0.3", 1}},
       "127.0.0.2",
       2},
      {"a site at its cap of settled ones takes its own quiet one, never one settling silent since its accept",
       {{"127.0.0.2", 0, kLive}, {"127.0.0.2", kNow - 900, kJustAccepted}, {"127.0.0.2", 5}, {"127.0.0.2", 7}},
       "127.0.0.2",
       2},
      {"one settling does not count toward its site's cap; in a full relay the site swaps its own quiet one",
       {{"127.0.0.2", 0, kLive}, {"127.0.0.2", kNow - 900, kJustAccepted}, {"127.0.0.2", 5}, {"127.0.0.3", 1}},
       "127.0.0.2",
       2},
      // A peer behind the client's address that opened its connections again as soon as they closed took each
      // newcomer's in turn before its handshake was answered.
      {"a site at its cap takes none of its own settling silent, and its newcomer comes in past the cap beside them",
       {{"127.0.0.2", 0, kLive}, {"127.0.0.2", kNow - 400, kJustAccepted}, {"127.0.0.2", kNow - 600, kJustAccepted}},
       "127.0.0.2",
       kRelayAdmit},
      // One address reopening as fast as the relay closed held every place its newcomers needed.
      {"... and in a full relay it swaps the least recently active of its own settling silent",
       {{"127.0.0.2", 0, kLive},
        {"127.0.0.2", kNow - 400, kJustAccepted},
        {"127.0.0.2", kNow - 600, kJustAccepted},
        {"127.0.0.3", 1, kLive}},
       "127.0.0.2",
       2},
      // Peers of one address holding every place of it, each answered afresh, kept its newcomers out.
      {"... and its own settling since an answer too, after every silent one",
       {{"127.0.0.2", 0, kLive},
        {"127.0.0.2", kNow - 400, kSettling},
        {"127.0.0.2", kNow - 600, kSettling},
        {"127.0.0.3", 1, kLive}},
       "127.0.0.2",
       2},
      {"its own answered within the last second do not count toward its cap",
       {{"127.0.0.2", 0, kLive}, {"127.0.0.2", kNow - 1000, kSettling}, {"127.0.0.2", kNow - 900, kAnsweredAgain}},
       "127.0.0.2",
       kRelayAdmit},
      // A peer that sent a fresh handshake down each of its connections every 0.8 s held its address's places.
      {"a site at its cap takes its own answered over a second ago without data, the first answered first",
       {{"127.0.0.2", 0, kLive},
        {"127.0.0.2", kNow - 1500, kAnsweredAgain},
        {"127.0.0.2", kNow - 1800, kAnsweredAgain}},
       "127.0.0.2",
       2},
      {"a site at its cap never takes its own accepted at this time",
       {{"127.0.0.2", 0, kLive}, {"127.0.0.2", 1, kLive}, {"127.0.0.2", kNow, kJustAccepted}},
       "127.0.0.2",
       kRelayAdmit},
      // One address holding places that never settled took a newcomer's from another address by the quiet rule.
      {"... and in a full relay, never a smaller site's quiet one",
       {{"127.0.0.2", 0, kLive}, {"127.0.0.2", 1, kLive}, {"127.0.0.2", kNow, kJustAccepted}, {"127.0.0.3", 1}},
       "127.0.0.2",
       kRelayRefuse},
      {"full: the quiet rule takes from a site holding more places without a player, not a quieter one as large",
       {{"127.0.0.2", 0}, {"127.0.0.3", 2}, {"127.0.0.3", 3}, {"127.0.0.4", 1}},
       "127.0.0.2",
       1},
      {"full: ... and not from one as large",
       {{"127.0.0.2", 0}, {"127.0.0.3", 2}, {"127.0.0.4", 1}, {"127.0.0.5", 1}},
       "127.0.0.2",
       0},
      // Players behind one address took each other's places in a relay full of sites holding one place each that
      // carried nobody: their address held more places, all of them live.
      {"full: its live places do not count against the asker",
       {{"127.0.0.2", 0, kLive}, {"127.0.0.2", 1, kLive}, {"127.0.0.3", 2}, {"127.0.0.4", 1}},
       "127.0.0.2",
       3},
      {"each IPv4 address is a site of its own",
       {{"127.0.0.2", 0, kLive}, {"127.0.0.2", 1, kLive}, {"127.0.0.2", 2, kLive}},
       "127.0.0.3",
       kRelayAdmit},
      {"an IPv6 /64 is one source",
       {{"2001:db8::1", 0, kLive}, {"2001:db8::2", 1, kLive}, {"2001:db8::3", 2, kLive}},
       "2001:db8::4",
       kRelayRefuse},
      {"the /64s of one /48 count as one site, and take their own",
       {{"2001:db8:0:1::1", 0, kLive}, {"2001:db8:0:2::1", 1}, {"2001:db8:0:3::1", 2, kLive}},
       "2001:db8:0:4::1",
       1},
      {"another /48 is another site",
       {{"2001:db8:0:1::1", 0}, {"2001:db8:0:2::1", 1}, {"2001:db8:0:3::1", 2}},
       "2001:db8:1::1",
       kRelayAdmit},
      {"an IPv4 address beside a full /48",
       {{"2001:db8:0:1::1", 0}, {"2001:db8:0:2::1", 1}, {"2001:db8:0:3::1", 2}},
       "127.0.0.3",
       kRelayAdmit},
      {"full: the largest site gives up its least recently active that is not live",
       {{"127.0.0.2", 5}, {"127.0.0.2", 3}, {"127.0.0.2", 1, kLive}, {"127.0.0.4", 0}},
       "127.0.0.3",
       1},
      {"full: when the largest site's are all live, the next site holding more gives up",
       {{"127.0.0.2", 1, kLive}, {"127.0.0.2", 2, kLive}, {"127.0.0.4", 7}, {"127.0.0.4", 5}},
       "127.0.0.3",
       3},
      {"full: of two sites as large, the one quiet longest gives up",
       {{"127.0.0.2", 5}, {"127.0.0.2", 3}, {"127.0.0.4", 1}, {"127.0.0.4", 7}},
       "127.0.0.3",
       2},
      {"full: the largest site, a /48, gives up, though another site's connection is quieter",
       {{"2001:db8:0:1::1", 6}, {"2001:db8:0:2::1", 4}, {"2001:db8:0:3::1", 8}, {"127.0.0.2", 0}},
       "127.0.0.3",
       1},
      {"full: inside the largest /48, its largest source gives up",
       {{"2001:db8:0:1::1", 6}, {"2001:db8:0:1::2", 4}, {"2001:db8:0:2::1", 1}, {"127.0.0.2", 0}},
       "127.0.0.3",
       1},
      {"full: sharing takes no settling one while another that is not live settles not",
       {{"127.0.0.2", 5, kSettling}, {"127.0.0.2", 3, kSettling}, {"127.0.0.4", 4, kLive}, {"127.0.0.5", 7}},
       "127.0.0.3",
       3},
      {"full: sharing gives nothing, so the least recently active quiet one goes, of any site",
       {{"127.0.0.2", 5}, {"127.0.0.3", 3, kLive}, {"127.0.0.4", 4}, {"127.0.0.5", 7}},
       "127.0.0.6",
       2},
      {"full: a settling connection is taken after every other that is not live",
       {{"127.0.0.2", 5, kSettling}, {"127.0.0.3", 3, kLive}, {"127.0.0.4", 4, kSettling}, {"127.0.0.5", 7}},
       "127.0.0.6",
       3},
      {"full: a connection settles in its first second, until its first handshake is answered",
       {{"127.0.0.2", kNow - 1000, kJustAccepted}, {"127.0.0.3", 3, kLive}, {"127.0.0.4", 4}, {"127.0.0.5", 7}},
       "127.0.0.6",
       2},
      {"full: one settling since a handshake was answered is taken after every one that settles silent",
       {{"127.0.0.2", kNow - 900, kSettling},
        {"127.0.0.3", 3, kLive},
        {"127.0.0.4", kNow - 500, kJustAccepted},
        {"127.0.0.5", 7, kLive}},
       "127.0.0.6",
       2},
      {"full: a silent connection may be taken a second after its accept",
       {{"127.0.0.2", kNow - 1001, kJustAccepted}, {"127.0.0.3", 3, kLive}, {"127.0.0.4", 4}, {"127.0.0.5", 7}},
       "127.0.0.6",
       0},
      {"full: quiet for a second after its handshake, a connection may be taken",
       {{"127.0.0.2", kNow - 1001, kSettling},
        {"127.0.0.3", 3, kLive},
        {"127.0.0.4", kNow, kSettling},
        {"127.0.0.5", kNow, kLive}},
       "127.0.0.6",
       0},
      {"full: live 5 s after its last data, a connection may be taken",
       {{"127.0.0.2", kNow - 5001, kLive},
        {"127.0.0.3", kNow - 5000, kLive},
        {"127.0.0.4", kNow, kSettling},
        {"127.0.0.5", kNow, kLive}},
       "127.0.0.6",
       0},
      {"full: when all that may be taken settle silent, the least recently active of them",
       {{"127.0.0.2", kNow - 300, kJustAccepted},
        {"127.0.0.3", 3, kLive},
        {"127.0.0.4", kNow - 700, kJustAccepted},
        {"127.0.0.5", 7, kLive}},
       "127.0.0.6",
       2},
      {"full: when all that are not live settle since an answered handshake, the least recently active of them",
       {{"127.0.0.2", 5, kSettling}, {"127.0.0.3", 3, kLive}, {"127.0.0.4", 4, kSettling}, {"127.0.0.5", 7, kLive}},
       "127.0.0.6",
       2},
      {"full: one accepted at this time has not been read yet, and is not taken",
       {{"127.0.0.2", kNow, kJustAccepted}, {"127.0.0.3", 3, kLive}, {"127.0.0.4", 4}, {"127.0.0.5", 7, kLive}},
       "127.0.0.6",
       2},
      {"full of live connections and one just accepted: refused",
       {{"127.0.0.2", kNow, kJustAccepted}, {"127.0.0.3", 3, kLive}, {"127.0.0.4", 4, kLive}, {"127.0.0.5", 7, kLive}},
       "127.0.0.6",
       kRelayRefuse},
      {"full of live connections, the largest site's among them: refused",
       {{"127.0.0.2", 5, kLive}, {"127.0.0.2", 3, kLive}, {"127.0.0.2", 4, kLive}, {"127.0.0.5", 7, kLive}},
       "127.0.0.6",
       kRelayRefuse},
  };
  for (const auto& c : cases) {
    std::vector<RelayHeld> held;
    for (const Held& h : c.held) held.push_back(Make(h));
    const std::vector<uint8_t> asker = Address(c.asker);
    EXPECT_EQ(testserver::relay_admission(held.data(), held.size(), asker.data(), kNow, caps), c.verdict) << c.name;
  }
}

// Sources spread over one /48 hold no more than one source may, however many
// there are, while a second /48 and an IPv4 address are still let in.
TEST(RelayAdmission, ASlash48HoldsNoMoreThanOneSourceMay) {
  const testserver::RelayCaps caps = testserver::kRelayCaps;
  std::vector<RelayHeld> held;
  int refused = 0;
  for (int i = 0; i < 200; ++i) {
    const std::string address = "2001:db8:7:" + std::to_string(i) + "::1";
    const std::vector<uint8_t> a = Address(address.c_str());
    const ptrdiff_t verdict = testserver::relay_admission(held.data(), held.size(), a.data(), kNow, caps);
    if (verdict == kRelayRefuse) {
      refused += 1;
      continue;
    }
    ASSERT_EQ(verdict, kRelayAdmit) << address;
    held.push_back(Make({address.c_str(), kNow, kLive}));
  }
  EXPECT_EQ(held.size(), caps.per_site);
  EXPECT_EQ(refused, 200 - int(caps.per_site));
  for (const char* other : {"2001:db8:8::1", "127.0.0.2"}) {
    const std::vector<uint8_t> a = Address(other);
    EXPECT_EQ(testserver::relay_admission(held.data(), held.size(), a.data(), kNow, caps), kRelayAdmit) << other;
  }
}

// A site whose quiet takes are spent is refused what only the rule for quiet
// connections would give it, and still gets what max-min sharing and its own
// site give it; the verdict names the rule.
TEST(RelayAdmission, ASiteWithoutTakesLeftGetsOnlyItsShareAndItsOwn) {
  using testserver::RelayVerdict;
  const testserver::RelayCaps caps{4, 3};
  const struct {
    const char* name;
    std::vector<Held> held;
    const char* asker;
    ptrdiff_t with_takes, without;
    RelayVerdict how, how_without = RelayVerdict::kRefused;  // the second where it differs from the first
  } cases[] = {
      {"room", {{"127.0.0.2", 5}}, "127.0.0.6", kRelayAdmit, kRelayAdmit, RelayVerdict::kAdmitted},
      {"a quiet one of anyone",
       {{"127.0.0.2", 5}, {"127.0.0.3", 3, kLive}, {"127.0.0.4", 4}, {"127.0.0.5", 7}},
       "127.0.0.6",
       2,
       kRelayRefuse,
       RelayVerdict::kQuiet},
      {"of a site holding just one more, no settling one, as that only swaps which of the two holds more",
       {{"127.0.0.6", 8, kSettling}, {"127.0.0.2", 5, kSettling}, {"127.0.0.2", 3, kSettling}, {"127.0.0.4", 4, kLive}},
       "127.0.0.6",
       0,
       0,
       RelayVerdict::kOwnSite},
      {"of a site holding just one more, a quiet one",
       {{"127.0.0.6", 8, kSettling}, {"127.0.0.2", 5, kSettling}, {"127.0.0.2", 3}, {"127.0.0.4", 4, kLive}},
       "127.0.0.6",
       2,
       0,
       RelayVerdict::kQuiet,
       RelayVerdict::kOwnSite},
      {"a share",
       {{"127.0.0.2", 5}, {"127.0.0.2", 3}, {"127.0.0.2", 9}, {"127.0.0.4", 1}},
       "127.0.0.6",
       1,
       1,
       RelayVerdict::kShare},
      {"a smaller site's quiet one with takes left, else a larger site's share of those that settle",
       {{"127.0.0.2", 5, kSettling}, {"127.0.0.2", 3, kSettling}, {"127.0.0.4", 4, kLive}, {"127.0.0.5", 7}},
       "127.0.0.6",
       3,
       1,
       RelayVerdict::kQuiet,
       RelayVerdict::kShare},
      {"its own",
       {{"127.0.0.6", 5}, {"127.0.0.6", 3, kLive}, {"127.0.0.6", 9}, {"127.0.0.4", 1}},
       "127.0.0.6",
       0,
       0,
       RelayVerdict::kOwnSite},
      {"room beside its own that settle",
       {{"127.0.0.6", 5, kLive}, {"127.0.0.6", kNow - 500, kJustAccepted}, {"127.0.0.6", 9, kLive}},
       "127.0.0.6",
       kRelayAdmit,
       kRelayAdmit,
       RelayVerdict::kAdmitted},
      {"nothing",
       {{"127.0.0.2", 5, kLive}, {"127.0.0.3", 3, kLive}, {"127.0.0.4", 4, kLive}, {"127.0.0.5", 7, kLive}},
       "127.0.0.6",
       kRelayRefuse,
       kRelayRefuse,
       RelayVerdict::kRefused},
  };
  for (const auto& c : cases) {
    std::vector<RelayHeld> held;
    for (const Held& h : c.held) held.push_back(Make(h));
    const std::vector<uint8_t> asker = Address(c.asker);
    for (const bool may : {true, false}) {
      RelayVerdict how = RelayVerdict::kAdmitted;
      const ptrdiff_t verdict =
          testserver::relay_admission(held.data(), held.size(), asker.data(), kNow, caps, may, &how);
      EXPECT_EQ(verdict, may ? c.with_takes : c.without) << c.name << ", may take " << may;
      const RelayVerdict without = c.how == RelayVerdict::kQuiet ? c.how_without : c.how;
      EXPECT_EQ(how, may ? c.how : without) << c.name << ", may take " << may;
    }
  }
}

// A site let in past its cap gives up, once they settle, as many of its own
// as its newcomer could take, least recently active first, down to its cap;
// what still settles, and live ones, it keeps.
TEST(RelayExcess, ASitePastItsCapGivesUpWhatItsNewcomerCouldTake) {
  const testserver::RelayCaps caps{8, 2};
  const struct {
    const char* name;
    std::vector<Held> held;
    std::vector<size_t> given_up;
  } cases[] = {
      {"at its cap", {{"127.0.0.2", 1}, {"127.0.0.2", 2}}, {}},
      {"past it: the least recently active first, down to its cap",
       {{"127.0.0.2", 5}, {"127.0.0.2", 1}, {"127.0.0.2", 3}, {"127.0.0.2", 2}, {"127.0.0.3", 0}},
       {1, 3}},
      {"one settling does not count, and stays",
       {{"127.0.0.2", 5}, {"127.0.0.2", kNow - 200, kJustAccepted}, {"127.0.0.2", 3}, {"127.0.0.2", 7}},
       {2}},
      {"live ones count and stay; settling ones neither count nor go",
       {{"127.0.0.2", 1, kLive},
        {"127.0.0.2", kNow - 500, kSettling},
        {"127.0.0.2", 4},
        {"127.0.0.2", kNow - 900, kAnsweredAgain},
        {"127.0.0.2", 2, kLive}},
       {2}},
      {"answered a second ago without data, first answered first",
       {{"127.0.0.2", 1, kLive}, {"127.0.0.2", kNow - 1200, kAnsweredAgain}, {"127.0.0.2", kNow - 1100, kSettling}},
       {1}},
      {"a /48's sources count together",
       {{"2001:db8:0:1::1", 4}, {"2001:db8:0:2::1", 2}, {"2001:db8:0:3::1", 3}, {"2001:db8:1::1", 1}},
       {1}},
  };
  for (const auto& c : cases) {
    std::vector<RelayHeld> held;
    for (const Held& h : c.held) held.push_back(Make(h));
    EXPECT_EQ(testserver::relay_excess(held.data(), held.size(), kNow, caps), c.given_up) << c.name;
  }
}

// A site takes its cap at once, then one a second; /64s of one /48 share it.
TEST(RelayTakes, ASiteTakesItsBurstThenOneASecond) {
  testserver::RelayTakes takes;
  const std::vector<uint8_t> a = Address("2001:db8:0:1::1"), same_site = Address("2001:db8:0:2::1"),
                             other = Address("127.0.0.2");
  int64_t now = 1000;
  for (int64_t i = 0; i < testserver::kRelayTakeBurst; ++i) {
    ASSERT_TRUE(takes.may_take((i % 2 ? a : same_site).data(), now)) << i;
    takes.took((i % 2 ? a : same_site).data(), now);
  }
  EXPECT_FALSE(takes.may_take(a.data(), now));
  EXPECT_FALSE(takes.may_take(same_site.data(), now + 999));
  EXPECT_TRUE(takes.may_take(other.data(), now));
  EXPECT_TRUE(takes.may_take(a.data(), now + 1000));
  takes.took(a.data(), now + 1000);
  EXPECT_FALSE(takes.may_take(a.data(), now + 1999));
  EXPECT_TRUE(takes.may_take(a.data(), now + 2000));
  // Back in full once its last take is a whole burst's time old, and forgotten.
  now += 1000 + testserver::kRelayTakeBurst * testserver::kRelayTakeEveryMs;
  EXPECT_TRUE(takes.may_take(other.data(), now));
  EXPECT_EQ(takes.sites(), 0u);
  for (int64_t i = 0; i < testserver::kRelayTakeBurst; ++i) takes.took(a.data(), now);
  EXPECT_FALSE(takes.may_take(a.data(), now));
}

// A pass over connections whose reads give what was written for them.
TEST(RelayPass, PassesOnAtMostItsShareOfEachConnectionAndEachSiteAndDropsTheRest) {
  constexpr uint16_t kPort = 5000;
  auto frame = [](uint16_t port, const std::string& datagram) {
    return testserver::relay_frame(port, reinterpret_cast<const uint8_t*>(datagram.data()), datagram.size());
  };
  const std::string ksti = "KSTI" + std::string(60, 'h'), data = "KSTD" + std::string(60, 'd');
  const struct {
    const char* name;
    std::vector<const char*> connections;  // their addresses, each with 100 frames waiting
    std::string datagram;
    uint16_t port;
    size_t passed;
  } cases[] = {
      {"frames of one connection", {"127.0.0.2"}, data, kPort, 32},
      {"frames of two connections of one site", {"127.0.0.2", "127.0.0.2"}, data, kPort, 64},
      {"frames naming another port: ignored, not dropped", {"127.0.0.2"}, data, kPort + 1, 0},
      {"handshakes of one connection", {"127.0.0.2"}, ksti, kPort, 16},
      {"handshakes of two connections of one site", {"127.0.0.2", "127.0.0.2"}, ksti, kPort, 16},
      {"handshakes of two sites", {"127.0.0.2", "127.0.0.3"}, ksti, kPort, 32},
      {"handshakes of two /64s of one /48", {"2001:db8:0:1::1", "2001:db8:0:2::1"}, ksti, kPort, 16},
      {"handshakes of two /48s", {"2001:db8:0:1::1", "2001:db8:1:1::1"}, ksti, kPort, 32},
  };
  for (const auto& c : cases) {
    testserver::RelayPass pass(kPort);
    size_t passed = 0;
    for (const char* address : c.connections) {
      std::vector<uint8_t> waiting;
      for (int i = 0; i < 100; ++i) {
        const std::vector<uint8_t> f = frame(c.port, c.datagram);
        waiting.insert(waiting.end(), f.begin(), f.end());
      }
      testserver::RelayReader in;
      auto read = [&](uint8_t* bytes, size_t capacity) {
        const size_t n = std::min(capacity, waiting.size());
        memcpy(bytes, waiting.data(), n);
        return long(n);
      };
      auto send = [&](const uint8_t*, size_t) { passed += 1; };
      EXPECT_TRUE(pass.turn(&in, Address(address).data(), nullptr, 0, read, send)) << c.name;
    }
    EXPECT_EQ(passed, c.passed) << c.name;
    const size_t sent = c.port == kPort ? 100 * c.connections.size() : 0;
    EXPECT_EQ(pass.dropped(), sent - c.passed) << c.name;
  }
}

}  // namespace
