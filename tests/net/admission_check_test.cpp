// The check of what changed in the admission tables, which the secure-open
// fuzz target runs after each input in place of the walk: from a start that
// passes the walk, one step of the tables and then a slip in its bookkeeping
// must fail both checks, and the step alone pass both.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "net/secure_admission.h"
#include "tests/net/admission_table.h"

namespace {

using kestu_test::AdmissionTable;
using kestu_test::At;
using Session = AdmissionTable::Session;

// A few sources, one of them a /48 of several /64s, and their sessions.
struct Start {
  AdmissionTable table;
  std::vector<Session> sessions;
  std::vector<kestu_secure_session> slots;
  std::unique_ptr<kestu_secure_admission> tables = std::make_unique<kestu_secure_admission>();

  Start() {
    for (int i = 0; i < 6; ++i) sessions.push_back(table.Handshake(At("10.0.0.1", uint16_t(1000 + i))));
    for (int i = 1; i <= 4; ++i) {
      char text[64];
      snprintf(text, sizeof text, "2001:db8:7:%x::1", i);
      sessions.push_back(table.Handshake(At(text, 1000)));
    }
    Session half_open{};
    table.Handshake(At("10.0.0.2", 1000), &half_open, false);
    sessions.push_back(half_open);
    table.AdvanceMs(100);
    const kestu_secure_server* s = table.server();
    slots.assign(s->slots, s->slots + KESTU_SECURE_SESSION_SLOTS);
    *tables = *s->admission;
  }

  // The check of changes, each differing entry found by comparing with the start.
  bool ChangesPass(std::string* why) const {
    const kestu_secure_server* s = table.server();
    std::vector<int32_t> changed[5];
    for (int32_t i = 0; i < int32_t(KESTU_SECURE_SESSION_SLOTS); ++i) {
      if (memcmp(&s->slots[i], &slots[size_t(i)], sizeof slots[0]) != 0) changed[0].push_back(i);
      if (memcmp(&s->admission->sources.records[i], &tables->sources.records[i], sizeof(kestu_secure_holder)) != 0)
        changed[1].push_back(i);
      if (memcmp(&s->admission->sites.records[i], &tables->sites.records[i], sizeof(kestu_secure_holder)) != 0)
        changed[2].push_back(i);
    }
    for (int32_t e = 0; e < int32_t(KESTU_SECURE_INDEX_ENTRIES); ++e) {
      if (s->admission->sources.index[e] != tables->sources.index[e]) changed[3].push_back(e);
      if (s->admission->sites.index[e] != tables->sites.index[e]) changed[4].push_back(e);
    }
    const kestu_secure_admission_changes c{slots.data(), tables.get(), changed[0], changed[1],
                                           changed[2],   changed[3],   changed[4]};
    char text[256] = {};
    const bool ok = kestu_secure_admission_check_changes(s, c, table.Now(), text, sizeof text);
    *why = text;
    return ok;
  }
  bool WalkPasses(std::string* why) const {
    char text[256] = {};
    const bool ok = kestu_secure_admission_check(table.server(), table.Now(), text, sizeof text);
    *why = text;
    return ok;
  }

  kestu_secure_session& SlotOf(const Session& s) const {
    return table.server()->slots[s.id % KESTU_SECURE_SESSION_SLOTS];
  }
  kestu_secure_holder& SourceOf(const Session& s) const {
    return table.server()->admission->sources.records[SlotOf(s).source_at];
  }
  kestu_secure_holder& SiteOf(const Session& s) const {
    return table.server()->admission->sites.records[SourceOf(s).site];
  }
};

// What a step does to the tables, and the slip planted after it.
struct Slip {
  const char* name;
  std::function<void(Start&)> plant;  // null: the step alone
};

// Data on a session of the address with six, which moves it to the newest
// end of its lists at every level.
void Step(Start& s) {
  s.table.Send(&s.sessions[2]);
  s.table.Handshake(At("10.0.0.3", 1000));
}

const Slip kSlips[] = {
    {"the step alone", nullptr},
    {"a site's count of slots with data one too many", [](Start& s) { s.SiteOf(s.sessions[2]).data.count += 1; }},
    {"a source's count of half-open slots one too few",
     [](Start& s) { s.SourceOf(s.sessions.back()).half_open.count -= 1; }},
    {"a slot's older neighbour not linked to it at its site",
     [](Start& s) {
       // The moved slot's new older neighbour still ends the site's list.
       const int32_t older = s.SlotOf(s.sessions[2]).links[KESTU_SECURE_SITE].older;
       s.table.server()->slots[older].links[KESTU_SECURE_SITE].newer = -1;
     }},
    {"the list among every slot left ending before the moved slot",
     [](Start& s) { s.table.server()->admission->data.newest = s.SlotOf(s.sessions[2]).links[0].older; }},
    {"a listed slot marked free",
     [](Start& s) {
       const uint64_t i = s.sessions[2].id % KESTU_SECURE_SESSION_SLOTS;
       s.table.server()->admission->free_slots[i / 64] |= uint64_t(1) << (i % 64);
     }},
    {"a new source's record in another site",
     [](Start& s) {
       const Session fresh = s.table.Handshake(At("10.0.0.4", 1000));
       s.SourceOf(fresh).site = s.SourceOf(s.sessions[0]).site;
     }},
    {"a new source's index entry dropped",
     [](Start& s) {
       const Session fresh = s.table.Handshake(At("10.0.0.5", 1000));
       int32_t* index = s.table.server()->admission->sources.index;
       const int32_t record = s.SlotOf(fresh).source_at;
       for (uint32_t e = 0; e < KESTU_SECURE_INDEX_ENTRIES; ++e) {
         if (index[e] == record) index[e] = -1;
       }
     }},
    {"a source ranked in the group of another count",
     [](Start& s) {
       kestu_secure_holder& moved = s.SourceOf(s.sessions[2]);
       kestu_secure_holder& fresh = s.SourceOf(s.sessions.back());
       moved.group = fresh.group;
     }},
};

TEST(AdmissionCheckOfChanges, PassesAStepAndFailsEverySlipInItsBookkeepingAsTheWalkDoes) {
  for (const Slip& slip : kSlips) {
    Start s;
    std::string why;
    ASSERT_TRUE(s.WalkPasses(&why)) << slip.name << ": the start: " << why;
    ASSERT_TRUE(s.ChangesPass(&why)) << slip.name << ": nothing changed: " << why;
    Step(s);
    if (slip.plant != nullptr) slip.plant(s);
    const bool expected = slip.plant == nullptr;
    EXPECT_EQ(s.WalkPasses(&why), expected) << slip.name << ", the walk: " << why;
    EXPECT_EQ(s.ChangesPass(&why), expected) << slip.name << ", the check of changes: " << why;
  }
}

// Slots gone idle leave their lists by the thousand in one step, and records
// come and go: the sums still add up from what changed alone.
TEST(AdmissionCheckOfChanges, PassesSlotsGoneIdleAndHoldersComingAndGoing) {
  Start s;
  s.table.AdvanceMs(KESTU_SECURE_IDLE_WITHOUT_DATA_MS + 1);
  for (int i = 0; i < 3; ++i) s.table.Handshake(At("2001:db8:9:1::1", uint16_t(2000 + i)));
  std::string why;
  EXPECT_TRUE(s.ChangesPass(&why)) << why;
  EXPECT_TRUE(s.WalkPasses(&why)) << why;
  s.table.AdvanceMs(KESTU_SECURE_IDLE_WITH_DATA_MS + 1);
  s.table.Handshake(At("10.0.0.9", 1000));
  EXPECT_TRUE(s.ChangesPass(&why)) << why;
  EXPECT_EQ(s.table.Held(), 1u);
}

}  // namespace
