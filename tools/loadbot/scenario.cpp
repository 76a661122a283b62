// The load bot's scenario: defaults, then the scenario files, then the
// command-line options, checked into one record before the run starts.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "game/foundation/determinism.h"
#include "game/foundation/json.h"
#include "game/foundation/option_number.h"
#include "game/foundation/version.h"
#include "net/keys.h"
#include "net/packet.h"
#include "net/server_address.h"
#include "tools/common/file_io.h"
#include "tools/loadbot/loadbot.h"

namespace loadbot {

const char* const kUsage =
    "usage: kestu_loadbot [--scenario FILE] --gateway HOST[:PORT] [--clients N] [--sim M] [--duration S] [--ramp N] "
    "[--rooms spread|random|ID,ID,...]\n"
    "                     [--wander MIN:MAX] [--churn EVERY:N] [--idle FRACTION] [--emulate L:J:LOSS[:EVERY:LEN]] "
    "[--report FILE] [--report-every S]\n"
    "                     [--device NAME] [--seed N] [--name-prefix PREFIX] [--server-key HEX] [--development-key TEXT] "
    "[--quiet]\n";

// Every option, one a line, with its range or default; --help prints it.
const char* const kHelp =
    "usage: kestu_loadbot [--scenario FILE] --gateway HOST[:PORT] [options]: puts load on a game server and ends\n"
    "with a verdict\n"
    "  --scenario FILE        a scenario file (JSON, at most 65536 bytes) read before every other option; may be\n"
    "                         given again\n"
    "  --gateway HOST[:PORT]  the gateway's address, port 1 to 65535 (default 5019); IPv6 in brackets: [::1]:5019\n"
    "  --clients N            thin clients of the largest phase, 0 to 2147483647; other phases in proportion\n"
    "  --sim M                simulating clients likewise, 0 to 60 (the physics engine's world table); some phase\n"
    "                         needs a thin or simulating client\n"
    "  --duration S           seconds to run, 0 to 2147483647 (default 0: no limit)\n"
    "  --ramp N               new thin clients a second at most, 0 to 2147483647 (default 25; 0 means 25)\n"
    "  --rooms MODE           spread (default), random, or room ids 0 to 4294967295 joined by commas\n"
    "  --wander MIN[:MAX]     seconds between a playing client's room changes, 0 to 2147483647 each, MIN not\n"
    "                         above MAX (default 0: never)\n"
    "  --churn EVERY:N        every EVERY seconds replace N playing thin clients, 0 to 2147483647 each\n"
    "                         (default 0:0: none)\n"
    "  --idle FRACTION        share of new clients that press nothing, 0 to 1 (default 0)\n"
    "  --emulate L:J:LOSS[:EVERY:LEN]\n"
    "                         impair every client's datagrams: latency and jitter in ms, loss per 1000,\n"
    "                         blackouts of LEN ms every EVERY ms; 0 to 2147483647 each, the loss at most 1000\n"
    "                         (default off)\n"
    "  --report FILE          append a JSON line to FILE at every report; a path of at most 511 bytes; a pipe\n"
    "                         or FIFO is never waited for: the lines it does not take are dropped and counted\n"
    "  --report-every S       seconds between reports, 0 to 2147483647 (default 10; 0: only the last)\n"
    "  --device NAME          device name in every client's HELLO, not empty (default loadbot)\n"
    "  --seed N               the run's seed, 0 to 18446744073709551615 (default 1)\n"
    "  --name-prefix PREFIX   start of every character name (default lb and the seed)\n"
    "  --server-key HEX       the gateway's and server's public key, 64 hex digits\n"
    "  --development-key TEXT\n"
    "                         the development key's text, 54 printable characters (default: the built-in one);\n"
    "                         a server started with another text needs the same\n"
    "  --quiet                no banner, directory, phase or periodic report lines\n"
    "  --help, -h             this text\n"
    "  --version              the version line\n"
    "Status: 0 the run passed; 1 it failed (a kick, a hash mismatch, a client stuck or failed, nobody joined, nobody\n"
    "playing at the end, no word from the server in its last second outside emulated blackouts) or could not start\n"
    "(a --scenario file that cannot be read or is too large); 2 a usage error; 5 simulating clients on a\n"
    "floating-point environment that is not deterministic.\n";

namespace {

constexpr size_t kScenarioBytes = 65536;
constexpr const char* kTooManySimulating =
    "at most 60 simulating clients per process (the physics engine's world table); run more load bots, each with "
    "its own --seed or --name-prefix";
static_assert(kMaxSimPerThread == 60, "the message above names the limit");
// "--wander 5:2" and a pair [5, 2]: refused rather than read as 5 to 5.
constexpr const char* kMinAboveMax = "MIN is above MAX";
// Every client's device text starts with the name: an empty one starts with a blank.
constexpr const char* kEmptyDevice = "empty: every client's device text starts with the name";
// A report names its file; a run without one leaves the option out.
constexpr const char* kEmptyReport = "empty: no file named to append the report to";
// Both numbers of a churn, as "--churn EVERY:N" needs them.
constexpr const char* kChurnNeedsBoth = "needs both every_s and clients";
constexpr int64_t kLargestCount = 2147483647;
constexpr int64_t kLargestRoom = 4294967295;

// ---- Ranges ----------------------------------------------------------------------

// The whole numbers a run takes, each read the same way from its option and
// from the scenario keys that set the same thing, so a file can give nothing
// the command line would refuse.
enum Setting : int {
  kClients,
  kSim,
  kSeconds,
  kRamp,
  kReportEvery,
  kWander,
  kChurnEvery,
  kRoomId,
  kHoldSteps,
  kPermille,
  kSettingCount
};

struct SettingRange {
  Setting setting;
  int64_t low, high;  // the range a message names
  // Above high taken at first and refused once the phases are final, as
  // "--sim" may bring a scenario's phases down.
  bool checked_later;
};

constexpr SettingRange kRanges[] = {
    {kClients, 0, kLargestCount, false},      // --clients; "clients", a phase's, "churn"."clients"
    {kSim, 0, kMaxSimPerThread, true},        // --sim; "sim", a phase's
    {kSeconds, 0, kLargestCount, false},      // --duration; "duration_s", a phase's "seconds"
    {kRamp, 0, kLargestCount, false},         // --ramp; "ramp_per_s"
    {kReportEvery, 0, kLargestCount, false},  // --report-every; "report_every_s"
    {kWander, 0, kLargestCount, false},       // --wander; "wander_s"
    {kChurnEvery, 0, kLargestCount, false},   // --churn; "churn"."every_s"
    {kRoomId, 0, kLargestRoom, false},        // --rooms; "rooms"
    {kHoldSteps, 0, kLargestCount, false},    // "input"."hold_ticks", in bot steps
    {kPermille, 0, 1000, false},              // "input"."jump_permille" and "spawn_permille"
};
constexpr bool ranges_in_order() {
  for (size_t i = 0; i < std::size(kRanges); ++i) {
    if (kRanges[i].setting != Setting(i)) return false;
  }
  return std::size(kRanges) == kSettingCount;
}
static_assert(ranges_in_order(), "a row per setting, in the order of the settings");
// "--idle" and "input"."idle_fraction"; "--seed" and "seed" take any unsigned 64-bit number.
constexpr float kIdleLow = 0, kIdleHigh = 1;

// The setting's number in text, or false.
bool setting_number(Setting setting, const char* text, int64_t* value) {
  const SettingRange& r = kRanges[setting];
  return kestu_number_int(text, r.low, r.checked_later ? kLargestCount : r.high, value);
}

// "kestu_loadbot: OPTION VALUE: not a number from LOW to HIGH", then the usage text.
int not_a_number(const kestu_usage& usage, const char* option, const char* value, Setting setting) {
  return kestu_usage_error(usage, option, value, "not a number from %lld to %lld",
                           static_cast<long long>(kRanges[setting].low), static_cast<long long>(kRanges[setting].high));
}

void copy_text(char* field, size_t size, const char* text) {
  size_t n = strnlen(text, size - 1);
  memcpy(field, text, n);
  field[n] = 0;
}

// The emulator's numbers and the text as given, for the banner; false, with
// what is wrong in `why`, when the text is not three to five of them.
bool parse_emulate(const char* text, Scenario* s, char* why, size_t why_size) {
  if (!kestu_impairment_parse(text, &s->impairment, why, why_size)) return false;
  s->emulate = true;
  copy_text(s->emulate_text, sizeof(s->emulate_text), text);
  return true;
}

// ---- Scenario files ----------------------------------------------------------------

// The file that set the phases last, whether it listed them under "phases"
// (else they came from "clients" and "sim"), and the key and value that did,
// as the file writes them: named when a phase asks for more simulating
// clients than a process runs, or when no phase asks for any client.
struct PhasesSource {
  const char* path = nullptr;
  bool listed = false;
  std::string key, value;
};

// The keys of a scenario, of a phase, of "churn" and of "input".
constexpr const char* kScenarioKeys[] = {"name",       "gateway",    "device",         "report",  "emulate", "seed",
                                         "duration_s", "ramp_per_s", "report_every_s", "clients", "sim",     "phases",
                                         "rooms",      "wander_s",   "churn",          "input",   "quiet"};
constexpr const char* kPhaseKeys[] = {"clients", "sim", "seconds"};
constexpr const char* kChurnKeys[] = {"every_s", "clients"};
constexpr const char* kInputKeys[] = {"idle_fraction", "hold_ticks", "jump_permille", "spawn_permille"};

// One scenario file's keys applied over a scenario. Every value is read as
// its option's text would be, from the value as the file writes it, so a
// number of the wrong kind, a text where a number belongs or a number out of
// its option's range is refused alike: "PROGRAM: FILE: KEY VALUE: WHAT" and
// the usage, the first wrong value only. A key is named by its place:
// "phases[1].sim", "churn.every_s".
class ScenarioFile {
 public:
  ScenarioFile(const kestu_usage& usage, const char* path, const kestu_json_doc* doc)
      : usage_(usage), path_(path), doc_(doc) {}

  // The keys in the order of the key table, each over what came before, into
  // a copy that replaces the scenario once every value passed. -1 when
  // applied, else the exit status. `from` is set when the file sets phases.
  int apply(Scenario* scenario, PhasesSource* from);

 private:
  // "FILE: KEY", where the usage error puts its option.
  std::string where(const std::string& key) const { return std::string(path_) + ": " + key; }
  // The value as the file writes it; an array or object by its brackets alone.
  static std::string written(const kestu_json_value* v) {
    switch (v->kind) {
      case KESTU_JSON_NUMBER:
        return std::string(v->text, v->text_length);
      case KESTU_JSON_STRING:
        return "\"" + std::string(v->text, v->text_length) + "\"";
      case KESTU_JSON_BOOLEAN:
        return v->boolean != 0 ? "true" : "false";
      case KESTU_JSON_ARRAY:
        return v->child_count == 0 ? "[]" : "[...]";
      case KESTU_JSON_OBJECT:
        return v->child_count == 0 ? "{}" : "{...}";
      default:
        return "null";
    }
  }
  bool refuse(const std::string& key, const kestu_json_value* v, const char* what) {
    kestu_usage_error(usage_, where(key).c_str(), v != nullptr ? written(v).c_str() : nullptr, "%s", what);
    return false;
  }
  // Every member's key is one of keys, and none is given twice (the reader
  // would take the first and drop the other unseen); `of` says whose ("a
  // scenario key").
  template <size_t N>
  bool known_keys(const std::string& at, const kestu_json_value* object, const char* const (&keys)[N], const char* of) {
    bool seen[N] = {};
    for (const kestu_json_value* m = kestu_json_first(doc_, object); m != nullptr; m = kestu_json_next(doc_, m)) {
      const std::string key(m->key, m->key_length);
      std::string named = at;
      if (!named.empty()) named += '.';
      named += key;
      const auto known = std::find(std::begin(keys), std::end(keys), key);
      if (known != std::end(keys)) {
        bool& before = seen[known - std::begin(keys)];
        if (before) return refuse(named, nullptr, "given twice");
        before = true;
        continue;
      }
      std::string list;
      for (const char* k : keys) {
        if (!list.empty()) list += ", ";
        list += k;
      }
      std::string what = "not ";
      what += of;
      what += " (";
      what += list;
      what += ")";
      return refuse(named, nullptr, what.c_str());
    }
    return true;
  }
  bool kind(const std::string& key, const kestu_json_value* v, uint8_t wanted, const char* what) {
    return v->kind == wanted || refuse(key, v, what);
  }
  bool number(const std::string& key, const kestu_json_value* v, Setting setting, int32_t* out) {
    int64_t n;
    if (!setting_number(setting, written(v).c_str(), &n)) {
      return not_a_number(usage_, where(key).c_str(), written(v).c_str(), setting) < 0;
    }
    *out = int32_t(n);
    return true;
  }
  // An array of two numbers of the setting: [MIN, MAX], MIN not above MAX.
  bool pair(const std::string& key, const kestu_json_value* v, Setting setting, int32_t* low, int32_t* high) {
    if (v->kind != KESTU_JSON_ARRAY || v->child_count != 2) {
      return refuse(key, v, "not an array of two numbers, [MIN, MAX]");
    }
    const kestu_json_value* first = kestu_json_at(doc_, v, 0);
    const kestu_json_value* second = kestu_json_at(doc_, v, 1);
    int32_t a = 0, b = 0;
    if (!number(key + "[0]", first, setting, &a) || !number(key + "[1]", second, setting, &b)) return false;
    if (a > b) {
      const std::string both = "[" + written(first) + ", " + written(second) + "]";
      kestu_usage_error(usage_, where(key).c_str(), both.c_str(), "%s", kMinAboveMax);
      return false;
    }
    *low = a;
    *high = b;
    return true;
  }
  bool text(const std::string& key, const kestu_json_value* v, char* field, size_t size) {
    if (!kind(key, v, KESTU_JSON_STRING, "not a string")) return false;
    kestu_json_string_copy(v, field, size);
    return true;
  }
  bool phases(const kestu_json_value* v, Scenario* s);
  bool rooms(const kestu_json_value* v, Scenario* s);
  bool input(const kestu_json_value* v, Scenario* s);

  const kestu_usage& usage_;
  const char* path_;
  const kestu_json_doc* doc_;
};

// At most 32 phases are taken; those beyond are still checked.
bool ScenarioFile::phases(const kestu_json_value* v, Scenario* s) {
  if (!kind("phases", v, KESTU_JSON_ARRAY, "not an array of phases")) return false;
  s->phase_count = 0;
  int index = 0;
  for (const kestu_json_value* p = kestu_json_first(doc_, v); p != nullptr; p = kestu_json_next(doc_, p), ++index) {
    const std::string at = "phases[" + std::to_string(index) + "]";
    if (!kind(at, p, KESTU_JSON_OBJECT, "not an object of clients, sim and seconds")) return false;
    if (!known_keys(at, p, kPhaseKeys, "a phase key")) return false;
    Phase phase{};
    const kestu_json_value* m;
    if ((m = kestu_json_member(doc_, p, "clients")) != nullptr && !number(at + ".clients", m, kClients, &phase.clients))
      return false;
    if ((m = kestu_json_member(doc_, p, "sim")) != nullptr && !number(at + ".sim", m, kSim, &phase.sim)) return false;
    if ((m = kestu_json_member(doc_, p, "seconds")) != nullptr && !number(at + ".seconds", m, kSeconds, &phase.seconds))
      return false;
    if (s->phase_count < kMaxPhases) s->phases[s->phase_count++] = phase;
  }
  return true;
}

// "spread", "random" or ids joined by commas, as "--rooms"; or an array of
// ids, of which the first 64 are taken.
bool ScenarioFile::rooms(const kestu_json_value* v, Scenario* s) {
  if (v->kind == KESTU_JSON_STRING) {
    return parse_rooms(std::string(v->text, v->text_length).c_str(), s) ||
           not_a_number(usage_, where("rooms").c_str(), written(v).c_str(), kRoomId) < 0;
  }
  if (!kind("rooms", v, KESTU_JSON_ARRAY, "not a string of ids or an array of room ids")) return false;
  s->rooms_mode = kList;
  s->room_id_count = 0;
  int index = 0;
  for (const kestu_json_value* e = kestu_json_first(doc_, v); e != nullptr; e = kestu_json_next(doc_, e), ++index) {
    int64_t id;
    if (!setting_number(kRoomId, written(e).c_str(), &id)) {
      const std::string at = "rooms[" + std::to_string(index) + "]";
      return not_a_number(usage_, where(at).c_str(), written(e).c_str(), kRoomId) < 0;
    }
    if (s->room_id_count < kMaxRoomIds) s->room_ids[s->room_id_count++] = uint32_t(id);
  }
  return true;
}

bool ScenarioFile::input(const kestu_json_value* v, Scenario* s) {
  if (!kind("input", v, KESTU_JSON_OBJECT, "not an object") || !known_keys("input", v, kInputKeys, "an input key")) {
    return false;
  }
  const kestu_json_value* m;
  if ((m = kestu_json_member(doc_, v, "idle_fraction")) != nullptr &&
      !kestu_usage_decimal(usage_, where("input.idle_fraction").c_str(), written(m).c_str(), kIdleLow, kIdleHigh,
                           &s->idle_fraction)) {
    return false;
  }
  if ((m = kestu_json_member(doc_, v, "hold_ticks")) != nullptr &&
      !pair("input.hold_ticks", m, kHoldSteps, &s->hold_min, &s->hold_max)) {
    return false;
  }
  if ((m = kestu_json_member(doc_, v, "jump_permille")) != nullptr &&
      !number("input.jump_permille", m, kPermille, &s->jump_permille)) {
    return false;
  }
  return (m = kestu_json_member(doc_, v, "spawn_permille")) == nullptr ||
         number("input.spawn_permille", m, kPermille, &s->spawn_permille);
}

int ScenarioFile::apply(Scenario* scenario, PhasesSource* from) {
  const kestu_json_value* root = kestu_json_root(doc_);
  if (root->kind != KESTU_JSON_OBJECT) {
    return kestu_usage_error(usage_, path_, nullptr, "not a JSON object of scenario keys");
  }
  if (!known_keys("", root, kScenarioKeys, "a scenario key")) return 2;
  Scenario next = *scenario;
  Scenario* s = &next;
  auto member = [&](const char* key) { return kestu_json_member(doc_, root, key); };
  const kestu_json_value* v;
  if ((v = member("name")) != nullptr && !text("name", v, s->name, sizeof(s->name))) return 2;
  if ((v = member("gateway")) != nullptr) {
    if (!text("gateway", v, s->gateway, sizeof(s->gateway))) return 2;
    char host[256];
    uint16_t port;
    if (const char* wrong = parse_gateway(s->gateway, host, sizeof(host), &port)) {
      refuse("gateway", v, wrong);
      return 2;
    }
  }
  if ((v = member("device")) != nullptr) {
    if (!text("device", v, s->device, sizeof(s->device))) return 2;
    if (v->text_length == 0) {
      refuse("device", v, kEmptyDevice);
      return 2;
    }
  }
  if ((v = member("report")) != nullptr) {
    if (!text("report", v, s->report_path, sizeof(s->report_path))) return 2;
    if (v->text_length == 0) {
      refuse("report", v, kEmptyReport);
      return 2;
    }
    // A report path is never cut: the lines would go to another file.
    if (v->text_length >= sizeof(s->report_path)) {
      const std::string what = "the path is longer than " + std::to_string(sizeof(s->report_path) - 1) + " bytes";
      refuse("report", v, what.c_str());
      return 2;
    }
  }
  if ((v = member("emulate")) != nullptr) {
    if (!kind("emulate", v, KESTU_JSON_STRING, "not a string, \"L:J:LOSS[:EVERY:LEN]\"")) return 2;
    char why[128];
    if (!parse_emulate(std::string(v->text, v->text_length).c_str(), s, why, sizeof(why))) {
      refuse("emulate", v, why);
      return 2;
    }
  }
  if ((v = member("seed")) != nullptr && !kestu_usage_u64(usage_, where("seed").c_str(), written(v).c_str(), &s->seed))
    return 2;
  if ((v = member("duration_s")) != nullptr && !number("duration_s", v, kSeconds, &s->duration)) return 2;
  if ((v = member("ramp_per_s")) != nullptr && !number("ramp_per_s", v, kRamp, &s->ramp)) return 2;
  if ((v = member("report_every_s")) != nullptr && !number("report_every_s", v, kReportEvery, &s->report_every))
    return 2;
  // One phase of "clients" thin and "sim" simulating clients, until the end.
  const kestu_json_value* clients = member("clients");
  const kestu_json_value* sim = member("sim");
  if (clients != nullptr || sim != nullptr) {
    Phase phase{};
    if (clients != nullptr && !number("clients", clients, kClients, &phase.clients)) return 2;
    if (sim != nullptr && !number("sim", sim, kSim, &phase.sim)) return 2;
    s->phase_count = 1;
    s->phases[0] = phase;
    const kestu_json_value* said = clients != nullptr ? clients : sim;
    *from = PhasesSource{path_, false, clients != nullptr ? "clients" : "sim", written(said)};
  }
  if ((v = member("phases")) != nullptr) {
    if (!phases(v, s)) return 2;
    *from = PhasesSource{path_, true, "phases", written(v)};
  }
  if ((v = member("rooms")) != nullptr && !rooms(v, s)) return 2;
  if ((v = member("wander_s")) != nullptr && !pair("wander_s", v, kWander, &s->wander_min, &s->wander_max)) return 2;
  if ((v = member("churn")) != nullptr) {
    if (!kind("churn", v, KESTU_JSON_OBJECT, "not an object") || !known_keys("churn", v, kChurnKeys, "a churn key")) {
      return 2;
    }
    const kestu_json_value* every = kestu_json_member(doc_, v, "every_s");
    const kestu_json_value* count = kestu_json_member(doc_, v, "clients");
    if (every == nullptr || count == nullptr) {
      refuse("churn", v, kChurnNeedsBoth);
      return 2;
    }
    if (!number("churn.every_s", every, kChurnEvery, &s->churn_every) ||
        !number("churn.clients", count, kClients, &s->churn_count)) {
      return 2;
    }
  }
  if ((v = member("input")) != nullptr && !input(v, s)) return 2;
  if ((v = member("quiet")) != nullptr) {
    if (!kind("quiet", v, KESTU_JSON_BOOLEAN, "not true or false")) return 2;
    s->quiet = v->boolean != 0;
  }
  *scenario = next;
  return -1;
}

// "PROGRAM: FILE: larger than 65536 bytes": a longer scenario is refused
// whole, never read as its first part. Returns 1, as for a file that cannot
// be read.
int too_large(const kestu_usage& usage, const char* path) {
  fprintf(usage.err, "%s: %s: larger than %zu bytes\n", usage.program, path, kScenarioBytes);
  return 1;
}

// A scenario's text applied: -1, else the exit status.
int read_scenario(const kestu_usage& usage, const char* path, const char* text, size_t length, Scenario* s,
                  PhasesSource* from) {
  if (length > kScenarioBytes) return too_large(usage, path);
  size_t offset = 0;
  kestu_json_problem problem = KESTU_JSON_NOT_JSON;
  kestu_json_doc* doc = kestu_json_parse_problem(text, length, &offset, &problem);
  if (doc == nullptr) {
    switch (problem) {
      case KESTU_JSON_TOO_DEEP:
        return kestu_usage_error(usage, path, nullptr, "nested deeper than %d at byte %zu", KESTU_JSON_MAX_DEPTH,
                                 offset);
      case KESTU_JSON_NO_MEMORY:
        fprintf(usage.err, "%s: %s: out of memory\n", usage.program, path);
        return 1;
      case KESTU_JSON_NOT_JSON:
        break;
    }
    return kestu_usage_error(usage, path, nullptr, "malformed JSON at byte %zu", offset);
  }
  const int status = ScenarioFile(usage, path, doc).apply(s, from);
  kestu_json_free(doc);
  return status;
}

// The file's whole text applied: -1, else the exit status ("PROGRAM: cannot
// read PATH: REASON", status 1, as every program says it).
int read_scenario_file(const kestu_usage& usage, const char* path, Scenario* s, PhasesSource* from) {
  plat_file_bytes bytes;
  int error_number = 0;
  const plat_read_result read = plat_file_read(path, kScenarioBytes, PLAT_READ_REFUSE_ABOVE_LIMIT, 0, &bytes,
                                               PLAT_READ_NAMED_BY_USER, &error_number);
  if (read == PLAT_READ_TOO_LARGE) return too_large(usage, path);
  if (read != PLAT_READ_OK) {
    kestu_file_say_unreadable(usage.err, usage.program, path, read, error_number);
    return 1;
  }
  return read_scenario(usage, path, reinterpret_cast<const char*>(bytes.data.get()), bytes.size, s, from);
}

// "MIN:MAX" or one number for both: 1 when taken, -1 when a piece is not a
// count, 0 when MIN is above MAX.
int parse_wander(const char* text, Scenario* s) {
  int64_t v[2];
  const int n = kestu_number_list(text, ':', kRanges[kWander].low, kRanges[kWander].high, v, 2);
  if (n < 1) return -1;
  if (v[0] > v[n - 1]) return 0;
  s->wander_min = int32_t(v[0]);
  s->wander_max = int32_t(v[n - 1]);
  return 1;
}

// "EVERY:N": 0 with one number (both are required, the usage text says so),
// -1 when a piece is not a count, 1 when taken.
int parse_churn(const char* text, Scenario* s) {
  int64_t v[2];
  // Both are counts: the period in seconds and the clients replaced.
  static_assert(kRanges[kChurnEvery].high == kRanges[kClients].high);
  const int n = kestu_number_list(text, ':', kRanges[kChurnEvery].low, kRanges[kChurnEvery].high, v, 2);
  if (n < 2) return n < 0 ? -1 : 0;
  s->churn_every = int32_t(v[0]);
  s->churn_count = int32_t(v[1]);
  return 1;
}

// A run whose phases ask for no client at all puts no load and cannot fail:
// refused, named where the counts came from last (the command line's
// rescaling, else the file that set the phases). -1 when some phase asks for
// a client.
int refuse_no_clients(const kestu_usage& usage, const Scenario& s, const PhasesSource& from, bool has_n, int32_t n,
                      bool has_m, int32_t m) {
  for (int i = 0; i < s.phase_count; ++i) {
    if (s.phases[i].clients > 0 || s.phases[i].sim > 0) return -1;
  }
  if (has_n || has_m) {
    std::string option = has_n ? "--clients" : "--sim";
    if (has_n && has_m) option += " " + std::to_string(n) + " --sim";
    return kestu_usage_error(usage, option.c_str(), std::to_string(has_m ? m : n).c_str(),
                             "no client in any phase: a run needs --clients or --sim above 0");
  }
  const std::string key = std::string(from.path != nullptr ? from.path : "scenario") + ": " + from.key;
  return kestu_usage_error(usage, key.c_str(), from.value.c_str(), "%s: a run needs clients or sim above 0",
                           s.phase_count == 0 ? "no phase" : "no client in any phase");
}

// Phases keep their proportions; the largest gets exactly the value given.
void rescale(Scenario* s, bool has_n, int32_t n, bool has_m, int32_t m) {
  if (s->phase_count == 0) {
    s->phase_count = 1;
    s->phases[0] = Phase{0, 0, 0};
  }
  if (s->phase_count == 1) {
    if (has_n) s->phases[0].clients = n;
    if (has_m) s->phases[0].sim = m;
    return;
  }
  int64_t largest_clients = 0, largest_sim = 0;
  for (int i = 0; i < s->phase_count; ++i) {
    if (s->phases[i].clients > largest_clients) largest_clients = s->phases[i].clients;
    if (s->phases[i].sim > largest_sim) largest_sim = s->phases[i].sim;
  }
  for (int i = 0; i < s->phase_count; ++i) {
    Phase& p = s->phases[i];
    if (has_n) {
      p.clients = largest_clients == 0 ? n : int32_t((int64_t(n) * p.clients + largest_clients / 2) / largest_clients);
    }
    if (has_m) p.sim = largest_sim == 0 ? m : int32_t((int64_t(m) * p.sim + largest_sim / 2) / largest_sim);
  }
}

}  // namespace

int read_scenario_text(const char* path, const char* text, size_t length, Scenario* s, FILE* err) {
  PhasesSource from;
  return read_scenario(kestu_usage{err, "kestu_loadbot", kUsage}, path, text, length, s, &from);
}

bool parse_rooms(const char* text, Scenario* s) {
  if (strcmp(text, "spread") == 0) {
    s->rooms_mode = kSpread;
    return true;
  }
  if (strcmp(text, "random") == 0) {
    s->rooms_mode = kRandom;
    return true;
  }
  s->rooms_mode = kList;
  s->room_id_count = 0;
  const char* p = text;
  for (;;) {
    const char* end = strchr(p, ',');
    const std::string piece = end != nullptr ? std::string(p, end) : std::string(p);
    int64_t v;
    if (!kestu_number_int(piece.c_str(), 0, kLargestRoom, &v)) return false;
    s->room_ids[s->room_id_count++] = uint32_t(v);
    // Ids beyond the list's room are not looked at.
    if (s->room_id_count == kMaxRoomIds || end == nullptr) return true;
    p = end + 1;
  }
}

const char* parse_gateway(const char* text, char* host, size_t host_size, uint16_t* port) {
  return kestu_server_address_split(text, host, host_size, port);
}

int read_command_line(int argc, char** argv, Scenario* s, FILE* out, FILE* err) {
  // Asked for anywhere, before a scenario file is opened.
  if (kestu_options_ask_help(argc, argv)) {
    fputs(kHelp, out);
    return 0;
  }
  const kestu_usage usage{err, "kestu_loadbot", kUsage};
  PhasesSource phases_from;
  const char* last_scenario = nullptr;  // a run without clients names the file that gave none
  for (int i = 1; i < argc; ++i) {
    const char* path = strcmp(argv[i], "--scenario") == 0 ? kestu_option_value(argc, argv, i) : nullptr;
    if (path == nullptr) continue;
    int status = read_scenario_file(usage, path, s, &phases_from);
    if (status >= 0) return status;
    last_scenario = path;
    ++i;
  }
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--version") == 0) {
      fprintf(out, "%s\n", kestu_version_full());
      return 0;
    }
  }
  bool has_n = false, has_m = false;
  int32_t n = 0, m = 0;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    // Each of these takes the next argument, which must not be an option.
    static const char* const kValued[] = {"--scenario",    "--gateway",    "--clients",        "--sim",    "--duration",
                                          "--ramp",        "--rooms",      "--wander",         "--churn",  "--idle",
                                          "--emulate",     "--report",     "--report-every",   "--device", "--seed",
                                          "--name-prefix", "--server-key", "--development-key"};
    bool valued = false;
    for (const char* option : kValued) valued = valued || strcmp(a, option) == 0;
    if (valued && kestu_option_value(argc, argv, i) == nullptr) return kestu_usage_missing(usage, a);
    // Checked above for the options of the table; "" for any not in it.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : ""; };
    // A number in the setting's range, else the run does not start.
    auto count = [&](Setting setting, int32_t* field) {
      const char* text = value();
      int64_t v;
      if (!setting_number(setting, text, &v)) return not_a_number(usage, a, text, setting);
      *field = int32_t(v);
      return -1;
    };
    int status = -1;
    if (strcmp(a, "--scenario") == 0) {
      value();
    } else if (strcmp(a, "--gateway") == 0) {
      const char* text = value();
      char host[256];
      uint16_t port;
      if (const char* wrong = parse_gateway(text, host, sizeof(host), &port)) {
        return kestu_usage_error(usage, a, text, "%s", wrong);
      }
      copy_text(s->gateway, sizeof(s->gateway), text);
    } else if (strcmp(a, "--clients") == 0) {
      has_n = true;
      status = count(kClients, &n);
    } else if (strcmp(a, "--sim") == 0) {
      has_m = true;
      const char* text = value();
      int64_t v;
      if (!setting_number(kSim, text, &v)) return not_a_number(usage, a, text, kSim);
      // The command line's own value: no later rescaling brings it down.
      if (v > kRanges[kSim].high) return kestu_usage_error(usage, a, text, "%s", kTooManySimulating);
      m = int32_t(v);
    } else if (strcmp(a, "--duration") == 0) {
      status = count(kSeconds, &s->duration);
    } else if (strcmp(a, "--ramp") == 0) {
      status = count(kRamp, &s->ramp);
    } else if (strcmp(a, "--rooms") == 0) {
      const char* text = value();
      if (!parse_rooms(text, s)) return not_a_number(usage, a, text, kRoomId);
    } else if (strcmp(a, "--wander") == 0) {
      const char* text = value();
      const int taken = parse_wander(text, s);
      if (taken < 0) return not_a_number(usage, a, text, kWander);
      if (taken == 0) return kestu_usage_error(usage, a, text, "%s", kMinAboveMax);
    } else if (strcmp(a, "--churn") == 0) {
      const char* text = value();
      const int taken = parse_churn(text, s);
      if (taken == 0) return kestu_usage_error(usage, a, text, "needs two numbers, EVERY:N");
      if (taken < 0) return not_a_number(usage, a, text, kChurnEvery);
    } else if (strcmp(a, "--idle") == 0) {
      if (!kestu_usage_decimal(usage, a, value(), kIdleLow, kIdleHigh, &s->idle_fraction)) return 2;
    } else if (strcmp(a, "--emulate") == 0) {
      const char* text = value();
      char why[128];
      if (!parse_emulate(text, s, why, sizeof(why))) return kestu_usage_error(usage, a, text, "%s", why);
    } else if (strcmp(a, "--report") == 0) {
      const char* text = value();
      if (text[0] == 0) return kestu_usage_error(usage, a, text, "%s", kEmptyReport);
      if (strlen(text) >= sizeof(s->report_path)) {
        return kestu_usage_error(usage, a, text, "the path is longer than %zu bytes", sizeof(s->report_path) - 1);
      }
      copy_text(s->report_path, sizeof(s->report_path), text);
    } else if (strcmp(a, "--report-every") == 0) {
      status = count(kReportEvery, &s->report_every);
    } else if (strcmp(a, "--device") == 0) {
      const char* text = value();
      if (text[0] == 0) return kestu_usage_error(usage, a, text, "%s", kEmptyDevice);
      copy_text(s->device, sizeof(s->device), text);
    } else if (strcmp(a, "--seed") == 0) {
      if (!kestu_usage_u64(usage, a, value(), &s->seed)) return 2;
    } else if (strcmp(a, "--name-prefix") == 0) {
      copy_text(s->name_prefix, sizeof(s->name_prefix), value());
    } else if (strcmp(a, "--server-key") == 0) {
      uint8_t key[32];
      const char* text = value();
      if (!kestu_key_parse(text, key)) return kestu_usage_error(usage, a, text, "not 64 hex digits, a public key");
      kestu_server_key_set(nullptr, 0, key);
    } else if (strcmp(a, "--development-key") == 0) {
      const char* text = value();
      if (!kestu_key_set_development_text(text, strlen(text))) {
        return kestu_usage_error(usage, a, kestu_key_text_shown(text, strlen(text)).c_str(), "%s",
                                 kestu_key_development_text_problem(text, strlen(text)).c_str());
      }
    } else if (strcmp(a, "--quiet") == 0) {
      s->quiet = true;
    } else {
      return kestu_usage_error(usage, a, nullptr, "unknown option");
    }
    if (status >= 0) return status;
  }
  if (has_n || has_m) rescale(s, has_n, n, has_m, m);
  if (argc < 2) {
    // Nothing given at all asks for the usage alone.
    fputs(kUsage, err);
    return 2;
  }
  if (s->gateway[0] == 0) return kestu_usage_error(usage, "--gateway", nullptr, "missing: the gateway's address");
  if (s->phase_count == 0 && phases_from.path == nullptr) {
    if (last_scenario != nullptr) {
      const std::string key = std::string(last_scenario) + ": clients";
      return kestu_usage_error(usage, key.c_str(), nullptr,
                               "missing: how many thin clients (or sim or phases, or --clients or --sim)");
    }
    return kestu_usage_error(usage, "--clients", nullptr, "missing: how many thin clients (or --sim, or a scenario)");
  }
  if (const int status = refuse_no_clients(usage, *s, phases_from, has_n, n, has_m, m); status >= 0) return status;
  if (s->name_prefix[0] == 0) {
    snprintf(s->name_prefix, sizeof(s->name_prefix), "lb%llu", (unsigned long long)(s->seed % 100000000ull));
  }
  char first[17];
  snprintf(first, sizeof(first), "%st0", s->name_prefix);
  if (!kestu_name_valid(first)) {
    return kestu_usage_error(usage, "--name-prefix", s->name_prefix,
                             "not the start of a character name (a letter, then letters, digits, _ or -)");
  }
  if (s->ramp < 1) s->ramp = 25;
  int32_t largest_sim = 0;
  for (int i = 0; i < s->phase_count; ++i) {
    if (s->phases[i].sim > largest_sim) largest_sim = s->phases[i].sim;
  }
  if (largest_sim > kMaxSimPerThread) {
    // "--sim" was checked as it was read: these come from a scenario file.
    for (int i = 0; i < s->phase_count; ++i) {
      if (s->phases[i].sim <= kMaxSimPerThread) continue;
      const std::string key = std::string(phases_from.path != nullptr ? phases_from.path : "scenario") + ": " +
                              (phases_from.listed ? "phases[" + std::to_string(i) + "].sim" : std::string("sim"));
      return kestu_usage_error(usage, key.c_str(), std::to_string(s->phases[i].sim).c_str(), "%s", kTooManySimulating);
    }
  }
  if (largest_sim > 0 && !kestu_fpenv_ok()) {
    fputs("floating-point environment is not deterministic; simulating clients refused\n", err);
    return 5;
  }
  // Both sources of the text were checked as they were read.
  (void)parse_gateway(s->gateway, s->host, sizeof(s->host), &s->port);
  return -1;
}

}  // namespace loadbot
