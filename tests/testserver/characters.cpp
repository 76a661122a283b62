// The test game server's characters: made by LOGIN, held by the game
// sessions and the unused tickets that name them, and shared out so that a
// LOGIN flood cannot refuse every new player for good.
//
// A site (kestu_addr_site of the peer's address, the relay player's for relay
// peers: an IPv4 address or an IPv6 /48, so that one holder of many /64
// sources counts once) may have at most kMadePerSite characters made in the
// last kRecentMs that nothing holds; past that its new names are refused. When
// the table is full, the least recently used character that nothing holds is
// forgotten, whatever its age; only when every one is held is a new name
// refused. Held characters and recently made ones are both found without a
// search: the idle ones in a list in order of last use, the recent ones in a
// queue in order of making, each site with its count.
#include <algorithm>

#include "tests/testserver/server_internal.h"

namespace testserver {

namespace {

// Characters one site may leave behind: enough for a load test's churn, whose
// retired names come back at once, and far below the table.
constexpr uint32_t kMadePerSite = 256;
// How long a character counts against the site that made it.
constexpr int64_t kRecentMs = int64_t(10) * 60 * 1000;

CharacterSite site_of(const uint8_t origin[16]) {
  CharacterSite key{};
  kestu_addr_site(origin, key.data());
  return key;
}

void count_idle_recent(Server* s, const Character& c, int delta) {
  if (!c.recent) return;
  uint32_t& n = s->idle_made[c.site];
  n = uint32_t(int64_t(n) + delta);
  if (n == 0) s->idle_made.erase(c.site);
}

// Characters made more than kRecentMs ago stop counting against their site.
void age_characters(Server* s) {
  while (!s->made_queue.empty() && s->now - s->made_queue.front().made_ms > kRecentMs) {
    Character* c = character_by_id(s, s->made_queue.front().id);
    s->made_queue.pop_front();
    if (c == nullptr) continue;  // forgotten already
    if (c->holds == 0) count_idle_recent(s, *c, -1);
    c->recent = false;
  }
}

void forget(Server* s, Character* c) {
  s->idle_characters.erase(c->idle_at);
  count_idle_recent(s, *c, -1);
  s->character_ids.erase(c->id);
  s->characters.erase(c->name);  // c is gone
}

}  // namespace

Character* character_by_id(Server* s, uint64_t id) {
  auto it = s->character_ids.find(id);
  return it != s->character_ids.end() ? it->second : nullptr;
}

uint8_t make_character(Server* s, const std::string& name, uint8_t vocation, const uint8_t origin[16],
                       Character** out) {
  age_characters(s);
  CharacterSite site = site_of(origin);
  auto made = s->idle_made.find(site);
  if (made != s->idle_made.end() && made->second >= kMadePerSite) return 5;
  if (s->characters.size() >= size_t(std::max(s->config.characters, 0))) {
    if (s->idle_characters.empty()) return 5;
    forget(s, s->idle_characters.front());
  }
  Character c;
  c.id = s->next_character++;
  c.name = name;
  c.vocation = vocation;
  c.site = site;
  c.recent = true;
  Character* made_now = &s->characters.emplace(c.name, c).first->second;
  s->character_ids.emplace(made_now->id, made_now);
  s->made_queue.push_back(MadeCharacter{made_now->id, s->now});
  // Nothing holds it yet: the caller's ticket will.
  made_now->idle_at = s->idle_characters.insert(s->idle_characters.end(), made_now);
  count_idle_recent(s, *made_now, +1);
  *out = made_now;
  return 0;
}

void hold_character(Server* s, uint64_t id) {
  Character* c = character_by_id(s, id);
  if (c == nullptr || c->holds++ > 0) return;
  s->idle_characters.erase(c->idle_at);
  count_idle_recent(s, *c, -1);
}

void release_character(Server* s, uint64_t id) {
  Character* c = character_by_id(s, id);
  if (c == nullptr || c->holds == 0 || --c->holds > 0) return;
  // Its last use is now: it goes to the back of the forgetting order.
  c->idle_at = s->idle_characters.insert(s->idle_characters.end(), c);
  count_idle_recent(s, *c, +1);
}

}  // namespace testserver
