// The load bot's scenario: defaults, then the scenario files, then the
// command-line options, checked into one record before the run starts.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "game/foundation/determinism.h"
#include "game/foundation/json.h"
#include "game/foundation/option_number.h"
#include "game/foundation/version.h"
#include "net/keys.h"
#include "net/packet.h"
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
    "  --scenario FILE        a scenario file (JSON) read before every other option; may be given again\n"
    "  --gateway HOST[:PORT]  the gateway's address, port 1 to 65535 (default 5019); IPv6 in brackets: [::1]:5019\n"
    "  --clients N            thin clients of the largest phase, 0 to 2147483647; other phases in proportion\n"
    "  --sim M                simulating clients likewise, 0 to 60 (the physics engine's world table)\n"
    "  --duration S           seconds to run, 0 to 2147483647 (default 0: no limit)\n"
    "  --ramp N               new thin clients a second at most, 0 to 2147483647 (default 25; 0 means 25)\n"
    "  --rooms MODE           spread (default), random, or room ids 0 to 4294967295 joined by commas\n"
    "  --wander MIN[:MAX]     seconds between a playing client's room changes, 0 to 2147483647 each\n"
    "                         (default 0: never)\n"
    "  --churn EVERY:N        every EVERY seconds replace N playing thin clients, 0 to 2147483647 each\n"
    "                         (default 0:0: none)\n"
    "  --idle FRACTION        share of new clients that press nothing, 0 to 1 (default 0)\n"
    "  --emulate L:J:LOSS[:EVERY:LEN]\n"
    "                         impair every client's datagrams: latency and jitter in ms, loss per 1000,\n"
    "                         blackouts of LEN ms every EVERY ms; 0 to 2147483647 each (default off)\n"
    "  --report FILE          append a JSON line to FILE at every report; a path of at most 511 bytes; a pipe\n"
    "                         or FIFO is never waited for: the lines it does not take are dropped and counted\n"
    "  --report-every S       seconds between reports, 0 to 2147483647 (default 10; 0: only the last)\n"
    "  --device NAME          device name in every client's HELLO (default loadbot)\n"
    "  --seed N               the run's seed, 0 to 18446744073709551615 (default 1)\n"
    "  --name-prefix PREFIX   start of every character name (default lb and the seed)\n"
    "  --server-key HEX       the gateway's and server's public key, 64 hex digits\n"
    "  --development-key TEXT\n"
    "                         the development key's text, 54 printable characters (default: the built-in one);\n"
    "                         a server started with another text needs the same\n"
    "  --quiet                no banner, directory, phase or periodic report lines\n"
    "  --help, -h             this text\n"
    "  --version              the version line\n"
    "Status: 0 the run passed; 1 it failed (a kick, a hash mismatch, a client stuck or failed, nobody joined) or\n"
    "could not start; 2 a usage error; 5 simulating clients on a floating-point environment that is not\n"
    "deterministic.\n";

namespace {

constexpr size_t kScenarioBytes = 65536;
constexpr const char* kTooManySimulating =
    "at most 60 simulating clients per process (the physics engine's world table); run more load bots, each with "
    "its own --seed or --name-prefix";
static_assert(kMaxSimPerThread == 60, "the message above names the limit");
constexpr int64_t kLargestCount = 2147483647;
constexpr int64_t kLargestRoom = 4294967295;

// "kestu_loadbot: OPTION VALUE: not a number from LOW to HIGH", then the usage text.
int not_a_number(const kestu_usage& usage, const char* option, const char* value, int64_t low, int64_t high) {
  return kestu_usage_error(usage, option, value, "not a number from %lld to %lld", static_cast<long long>(low),
                           static_cast<long long>(high));
}

void copy_text(char* field, size_t size, const char* text) {
  size_t n = strnlen(text, size - 1);
  memcpy(field, text, n);
  field[n] = 0;
}

// Integers from the file keep their low 32 bits.
int32_t low32(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

// The emulator's numbers and the text as given, for the banner; false, with
// what is wrong in `why`, when the text is not three to five of them.
bool parse_emulate(const char* text, Scenario* s, char* why, size_t why_size) {
  if (!kestu_impairment_parse(text, &s->impairment, why, why_size)) return false;
  s->emulate = true;
  copy_text(s->emulate_text, sizeof(s->emulate_text), text);
  return true;
}

bool json_int(const kestu_json_value* node, int64_t* out) { return node != nullptr && kestu_json_i64(node, out); }

void read_phase_list(const kestu_json_doc* doc, const kestu_json_value* phases, Scenario* s) {
  s->phase_count = 0;
  for (const kestu_json_value* p = kestu_json_first(doc, phases); p != nullptr && s->phase_count < kMaxPhases;
       p = kestu_json_next(doc, p)) {
    Phase& phase = s->phases[s->phase_count++];
    phase = Phase{};
    if (p->kind != KESTU_JSON_OBJECT) continue;
    int64_t v;
    if (json_int(kestu_json_member(doc, p, "clients"), &v)) phase.clients = low32(v);
    if (json_int(kestu_json_member(doc, p, "sim"), &v)) phase.sim = low32(v);
    if (json_int(kestu_json_member(doc, p, "seconds"), &v)) phase.seconds = low32(v);
  }
}

// The keys in the order of the key table, each over what came before. The
// exit status on a bad value, else -1.
int apply_scenario(const char* path, const kestu_json_doc* doc, Scenario* s, FILE* err) {
  const kestu_json_value* root = kestu_json_root(doc);
  if (root == nullptr || root->kind != KESTU_JSON_OBJECT) return -1;
  auto member = [&](const char* key) { return kestu_json_member(doc, root, key); };
  auto string = [&](const char* key, char* field, size_t size) {
    const kestu_json_value* v = member(key);
    if (v != nullptr && v->kind == KESTU_JSON_STRING) kestu_json_string_copy(v, field, size);
  };
  string("name", s->name, sizeof(s->name));
  const kestu_json_value* gateway = member("gateway");
  if (gateway != nullptr && gateway->kind == KESTU_JSON_STRING) {
    kestu_json_string_copy(gateway, s->gateway, sizeof(s->gateway));
    char host[256];
    uint16_t port;
    if (const char* wrong = parse_gateway(s->gateway, host, sizeof(host), &port)) {
      fprintf(err, "%s: gateway %s: %s\n", path, s->gateway, wrong);
      return 2;
    }
  }
  string("device", s->device, sizeof(s->device));
  // A report path is never cut: the lines would go to another file.
  const kestu_json_value* report = member("report");
  if (report != nullptr && report->kind == KESTU_JSON_STRING && report->text_length >= sizeof(s->report_path)) {
    fprintf(err, "%s: the report path is longer than %zu bytes\n", path, sizeof(s->report_path) - 1);
    return 2;
  }
  string("report", s->report_path, sizeof(s->report_path));
  const kestu_json_value* v = member("emulate");
  if (v != nullptr && v->kind == KESTU_JSON_STRING) {
    char text[256], why[128];
    kestu_json_string_copy(v, text, sizeof(text));
    if (!parse_emulate(text, s, why, sizeof(why))) {
      fprintf(err, "%s: bad emulate\n", path);
      return 2;
    }
  }
  int64_t n;
  if (json_int(member("seed"), &n)) s->seed = uint64_t(n);
  if (json_int(member("duration_s"), &n)) s->duration = low32(n);
  if (json_int(member("ramp_per_s"), &n)) s->ramp = low32(n);
  if (json_int(member("report_every_s"), &n)) s->report_every = low32(n);
  int64_t clients = 0, sim = 0;
  bool has_clients = json_int(member("clients"), &clients);
  bool has_sim = json_int(member("sim"), &sim);
  if (has_clients) {
    s->phase_count = 1;
    s->phases[0] = Phase{low32(clients), has_sim ? low32(sim) : 0, 0};
  } else if (has_sim) {
    s->phase_count = 1;
    s->phases[0] = Phase{0, low32(sim), 0};
  }
  v = member("phases");
  if (v != nullptr && v->kind == KESTU_JSON_ARRAY) read_phase_list(doc, v, s);
  v = member("rooms");
  if (v != nullptr && v->kind == KESTU_JSON_STRING) {
    char text[1024];
    kestu_json_string_copy(v, text, sizeof(text));
    if (!parse_rooms(text, s)) {
      fprintf(err, "%s: bad rooms\n", path);
      return 2;
    }
  } else if (v != nullptr && v->kind == KESTU_JSON_ARRAY) {
    s->rooms_mode = kList;
    s->room_id_count = 0;
    for (const kestu_json_value* e = kestu_json_first(doc, v); e != nullptr && s->room_id_count < kMaxRoomIds;
         e = kestu_json_next(doc, e)) {
      if (json_int(e, &n)) s->room_ids[s->room_id_count++] = uint32_t(uint64_t(n));
    }
  }
  v = member("wander_s");
  int64_t a, b;
  if (v != nullptr && v->kind == KESTU_JSON_ARRAY && json_int(kestu_json_at(doc, v, 0), &a) &&
      json_int(kestu_json_at(doc, v, 1), &b)) {
    s->wander_min = low32(a);
    s->wander_max = low32(b);
    if (s->wander_min < 0) {
      // A negative minimum would schedule wanders in the past: a transfer every pass.
      fprintf(err, "%s: bad wander_s\n", path);
      return 2;
    }
  }
  v = member("churn");
  if (v != nullptr && v->kind == KESTU_JSON_OBJECT) {
    if (json_int(kestu_json_member(doc, v, "every_s"), &n)) s->churn_every = low32(n);
    if (json_int(kestu_json_member(doc, v, "clients"), &n)) s->churn_count = low32(n);
  }
  v = member("input");
  if (v != nullptr && v->kind == KESTU_JSON_OBJECT) {
    float f;
    const kestu_json_value* idle = kestu_json_member(doc, v, "idle_fraction");
    if (idle != nullptr && kestu_json_f32(idle, &f)) s->idle_fraction = f;
    const kestu_json_value* hold = kestu_json_member(doc, v, "hold_ticks");
    if (hold != nullptr && hold->kind == KESTU_JSON_ARRAY && json_int(kestu_json_at(doc, hold, 0), &a) &&
        json_int(kestu_json_at(doc, hold, 1), &b)) {
      s->hold_min = low32(a);
      s->hold_max = low32(b);
    }
    if (json_int(kestu_json_member(doc, v, "jump_permille"), &n)) s->jump_permille = low32(n);
    if (json_int(kestu_json_member(doc, v, "spawn_permille"), &n)) s->spawn_permille = low32(n);
  }
  uint8_t quiet;
  v = member("quiet");
  if (v != nullptr && kestu_json_bool(v, &quiet)) s->quiet = quiet != 0;
  return -1;
}

int read_scenario_file(const kestu_usage& usage, const char* path, Scenario* s) {
  plat_file_bytes bytes;
  errno = 0;
  // A longer file is read as its first 64 KiB.
  if (plat_file_read(path, kScenarioBytes, PLAT_READ_CUT_AT_LIMIT, 0, &bytes) != PLAT_READ_OK) {
    if (errno == 0) return kestu_usage_error(usage, "--scenario", path, "cannot be read");
    return kestu_usage_error(usage, "--scenario", path, "cannot be read (%s)", strerror(errno));
  }
  return read_scenario_text(path, reinterpret_cast<const char*>(bytes.data.get()), bytes.size, s, usage.err);
}

// "MIN:MAX" or one number for both; false unless each is a count.
bool parse_wander(const char* text, Scenario* s) {
  int64_t v[2];
  const int n = kestu_number_list(text, ':', 0, kLargestCount, v, 2);
  if (n < 1) return false;
  s->wander_min = int32_t(v[0]);
  s->wander_max = int32_t(v[n - 1]);
  return true;
}

// "EVERY:N": 0 with one number (both are required, the usage text says so),
// -1 when a piece is not a count, 1 when taken.
int parse_churn(const char* text, Scenario* s) {
  int64_t v[2];
  const int n = kestu_number_list(text, ':', 0, kLargestCount, v, 2);
  if (n < 2) return n < 0 ? -1 : 0;
  s->churn_every = int32_t(v[0]);
  s->churn_count = int32_t(v[1]);
  return 1;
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
      p.clients = largest_clients == 0 ? n : low32((int64_t(n) * p.clients + largest_clients / 2) / largest_clients);
    }
    if (has_m) p.sim = largest_sim == 0 ? m : low32((int64_t(m) * p.sim + largest_sim / 2) / largest_sim);
  }
}

}  // namespace

int read_scenario_text(const char* path, const char* text, size_t length, Scenario* s, FILE* err) {
  size_t offset = 0;
  kestu_json_doc* doc = kestu_json_parse(text, length, &offset);
  if (doc == nullptr) {
    fprintf(err, "%s: malformed JSON at byte %zu\n", path, offset);
    return 2;
  }
  int status = apply_scenario(path, doc, s, err);
  kestu_json_free(doc);
  return status;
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
  char copy[256];
  copy_text(copy, sizeof(copy), text);
  char* name = copy;
  const char* port_text = nullptr;
  if (copy[0] == '[') {
    // An IPv6 address holds colons of its own: only the brackets tell it from its port.
    char* close = strchr(copy, ']');
    if (close == nullptr) return "an IPv6 address needs its closing bracket, as in [::1]:5019";
    *close = 0;
    name = copy + 1;
    if (close[1] == ':') {
      port_text = close + 2;
    } else if (close[1] != 0) {
      return "only :PORT may follow the closing bracket";
    }
  } else if (char* colon = strrchr(copy, ':')) {
    *colon = 0;
    port_text = colon + 1;
  }
  int64_t v = 5019;
  if (port_text != nullptr && !kestu_number_int(port_text, 1, 65535, &v)) {
    return "the port must be a number from 1 to 65535";
  }
  if (name[0] == 0) return "names no host";
  *port = uint16_t(v);
  copy_text(host, host_size, name);
  return nullptr;
}

int read_command_line(int argc, char** argv, Scenario* s, FILE* out, FILE* err) {
  // Asked for anywhere, before a scenario file is opened.
  if (kestu_options_ask_help(argc, argv)) {
    fputs(kHelp, out);
    return 0;
  }
  const kestu_usage usage{err, "kestu_loadbot", kUsage};
  // The file that set the phases last, named when they ask for too much.
  const char* phases_from = nullptr;
  for (int i = 1; i < argc; ++i) {
    const char* path = strcmp(argv[i], "--scenario") == 0 ? kestu_option_value(argc, argv, i) : nullptr;
    if (path == nullptr) continue;
    const Scenario before = *s;
    int status = read_scenario_file(usage, path, s);
    if (status >= 0) return status;
    if (s->phase_count != before.phase_count ||
        memcmp(s->phases, before.phases, sizeof(Phase) * size_t(s->phase_count)) != 0) {
      phases_from = path;
    }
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
    // A count: a whole number from 0 to 2^31 - 1, else the run does not start.
    auto count = [&](int32_t* field) {
      const char* text = value();
      int64_t v;
      if (!kestu_number_int(text, 0, kLargestCount, &v)) return not_a_number(usage, a, text, 0, kLargestCount);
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
      status = count(&n);
    } else if (strcmp(a, "--sim") == 0) {
      has_m = true;
      const char* text = value();
      int64_t v;
      if (!kestu_number_int(text, 0, kLargestCount, &v)) return not_a_number(usage, a, text, 0, kMaxSimPerThread);
      if (v > kMaxSimPerThread) return kestu_usage_error(usage, a, text, "%s", kTooManySimulating);
      m = int32_t(v);
    } else if (strcmp(a, "--duration") == 0) {
      status = count(&s->duration);
    } else if (strcmp(a, "--ramp") == 0) {
      status = count(&s->ramp);
    } else if (strcmp(a, "--rooms") == 0) {
      const char* text = value();
      if (!parse_rooms(text, s)) return not_a_number(usage, a, text, 0, kLargestRoom);
    } else if (strcmp(a, "--wander") == 0) {
      const char* text = value();
      if (!parse_wander(text, s)) return not_a_number(usage, a, text, 0, kLargestCount);
    } else if (strcmp(a, "--churn") == 0) {
      const char* text = value();
      const int taken = parse_churn(text, s);
      if (taken == 0) return kestu_usage_error(usage, a, text, "needs two numbers, EVERY:N");
      if (taken < 0) return not_a_number(usage, a, text, 0, kLargestCount);
    } else if (strcmp(a, "--idle") == 0) {
      if (!kestu_usage_decimal(usage, a, value(), 0.0f, 1.0f, &s->idle_fraction)) return 2;
    } else if (strcmp(a, "--emulate") == 0) {
      const char* text = value();
      char why[128];
      if (!parse_emulate(text, s, why, sizeof(why))) return kestu_usage_error(usage, a, text, "%s", why);
    } else if (strcmp(a, "--report") == 0) {
      const char* text = value();
      if (strlen(text) >= sizeof(s->report_path)) {
        return kestu_usage_error(usage, a, text, "the path is longer than %zu bytes", sizeof(s->report_path) - 1);
      }
      copy_text(s->report_path, sizeof(s->report_path), text);
    } else if (strcmp(a, "--report-every") == 0) {
      status = count(&s->report_every);
    } else if (strcmp(a, "--device") == 0) {
      copy_text(s->device, sizeof(s->device), value());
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
      // The text is a shared secret of sorts: not repeated in the message.
      const char* text = value();
      if (!kestu_key_set_development_text(text, strlen(text))) {
        return kestu_usage_error(usage, a, nullptr, "not %zu printable ASCII characters",
                                 KESTU_DEVELOPMENT_KEY_TEXT_SIZE);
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
  if (s->phase_count == 0) {
    return kestu_usage_error(usage, "--clients", nullptr, "missing: how many thin clients (or --sim, or a scenario)");
  }
  if (s->name_prefix[0] == 0) {
    snprintf(s->name_prefix, sizeof(s->name_prefix), "lb%llu", (unsigned long long)(s->seed % 100000000ull));
  }
  char first[17];
  snprintf(first, sizeof(first), "%st0", s->name_prefix);
  if (!kestu_name_valid(first)) {
    return kestu_usage_error(usage, "--name-prefix", s->name_prefix,
                             "not the start of a character name (a letter, then letters, digits, _ or -)");
  }
  if (s->hold_max < s->hold_min) s->hold_max = s->hold_min;
  if (s->wander_max < s->wander_min) s->wander_max = s->wander_min;
  if (s->ramp < 1) s->ramp = 25;
  int32_t largest_sim = 0;
  for (int i = 0; i < s->phase_count; ++i) {
    if (s->phases[i].sim > largest_sim) largest_sim = s->phases[i].sim;
  }
  if (largest_sim > kMaxSimPerThread) {
    // "--sim" was checked as it was read: these come from a scenario file.
    for (int i = 0; i < s->phase_count; ++i) {
      if (s->phases[i].sim <= kMaxSimPerThread) continue;
      fprintf(err, "%s: phase %d: %d simulating clients; %s\n", phases_from != nullptr ? phases_from : "scenario",
              i + 1, s->phases[i].sim, kTooManySimulating);
      return 2;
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
