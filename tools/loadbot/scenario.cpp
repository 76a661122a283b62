// The load bot's scenario: defaults, then the scenario files, then the
// command-line options, checked into one record before the run starts.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game/foundation/determinism.h"
#include "game/foundation/json.h"
#include "game/foundation/number_text.h"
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
    "                     [--device NAME] [--seed N] [--name-prefix PREFIX] [--quiet]\n";

namespace {

constexpr size_t kScenarioBytes = 65536;
constexpr int64_t kLargestCount = 2147483647;

// A whole decimal number (an optional sign, then digits only) from low to high.
bool whole_number(const char* text, int64_t low, int64_t high, int64_t* out) {
  int64_t v;
  if (!kestu_parse_int(text, strlen(text), &v) || v < low || v > high) return false;
  *out = v;
  return true;
}

// Any unsigned 64-bit decimal: digits only, an optional plus before them.
bool whole_u64(const char* text, uint64_t* out) {
  const char* digits = text[0] == '+' ? text + 1 : text;
  if (!isdigit(static_cast<unsigned char>(digits[0]))) return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long v = strtoull(digits, &end, 10);
  if (*end != 0 || errno == ERANGE) return false;
  *out = v;
  return true;
}

// "OPTION VALUE: not a number from LOW to HIGH", then the usage text.
int not_a_number(FILE* err, const char* option, const char* value, int64_t low, int64_t high) {
  fprintf(err, "%s %s: not a number from %lld to %lld\n", option, value, (long long)low, (long long)high);
  fputs(kUsage, err);
  return 2;
}

void copy_text(char* field, size_t size, const char* text) {
  size_t n = strnlen(text, size - 1);
  memcpy(field, text, n);
  field[n] = 0;
}

// Integers from the file keep their low 32 bits.
int32_t low32(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

bool parse_emulate(const char* text, Scenario* s) {
  s->impairment = kestu_impairment{};
  int v[5] = {0, 0, 0, 0, 0};
  int n = sscanf(text, "%d:%d:%d:%d:%d", &v[0], &v[1], &v[2], &v[3], &v[4]);
  s->impairment.latency_ms = v[0];
  s->impairment.jitter_ms = v[1];
  s->impairment.loss_permille = v[2];
  s->impairment.blackout_every_ms = v[3];
  s->impairment.blackout_len_ms = v[4];
  if (n < 3) return false;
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
    if (!parse_gateway(s->gateway, host, sizeof(host), &port)) {
      fprintf(err, "%s: gateway %s: the port must be a number from 1 to 65535\n", path, s->gateway);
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
    char text[256];
    kestu_json_string_copy(v, text, sizeof(text));
    if (!parse_emulate(text, s)) {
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

int read_scenario_file(const char* path, Scenario* s, FILE* err) {
  plat_file_bytes bytes;
  // A longer file is read as its first 64 KiB.
  if (plat_file_read(path, kScenarioBytes, PLAT_READ_CUT_AT_LIMIT, 0, &bytes) != PLAT_READ_OK) {
    fprintf(err, "cannot read scenario %s\n", path);
    return 2;
  }
  return read_scenario_text(path, reinterpret_cast<const char*>(bytes.data.get()), bytes.size, s, err);
}

// "MIN:MAX" or one number for both; false unless each is a count.
bool parse_wander(const char* text, Scenario* s) {
  const char* colon = strchr(text, ':');
  const std::string min = colon != nullptr ? std::string(text, colon) : std::string(text);
  int64_t a, b;
  if (!whole_number(min.c_str(), 0, kLargestCount, &a) ||
      !whole_number(colon != nullptr ? colon + 1 : text, 0, kLargestCount, &b)) {
    return false;
  }
  s->wander_min = int32_t(a);
  s->wander_max = int32_t(b);
  return true;
}

// "EVERY:N": 0 without the colon (both numbers are required, the usage text
// says so), -1 when a number is not a count, 1 when taken.
int parse_churn(const char* text, Scenario* s) {
  const char* colon = strchr(text, ':');
  if (colon == nullptr) return 0;
  const std::string every(text, colon);
  int64_t a, b;
  if (!whole_number(every.c_str(), 0, kLargestCount, &a) || !whole_number(colon + 1, 0, kLargestCount, &b)) return -1;
  s->churn_every = int32_t(a);
  s->churn_count = int32_t(b);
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
    char* end = nullptr;
    long v = strtol(p, &end, 10);
    if (end == p) return false;
    if (s->room_id_count == kMaxRoomIds) return true;
    s->room_ids[s->room_id_count++] = uint32_t(v);
    if (s->room_id_count == kMaxRoomIds) return true;
    if (*end == 0) return true;
    if (*end != ',') return false;
    p = end + 1;
  }
}

bool parse_gateway(const char* text, char* host, size_t host_size, uint16_t* port) {
  *port = 5019;
  char copy[256];
  copy_text(copy, sizeof(copy), text);
  char* colon = strrchr(copy, ':');
  if (colon != nullptr && strchr(colon, ']') == nullptr) {
    *colon = 0;
    int64_t v;
    if (!whole_number(colon + 1, 1, 65535, &v)) return false;
    *port = uint16_t(v);
  }
  char* start = copy;
  if (start[0] == '[') {
    ++start;
    char* close = strchr(start, ']');
    if (close != nullptr) *close = 0;
  }
  copy_text(host, host_size, start);
  return true;
}

int read_command_line(int argc, char** argv, Scenario* s, FILE* out, FILE* err) {
  if (argc >= 3) {
    for (int i = 1; i + 1 < argc; ++i) {
      if (strcmp(argv[i], "--scenario") != 0) continue;
      int status = read_scenario_file(argv[i + 1], s, err);
      if (status >= 0) return status;
      ++i;
    }
  }
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--version") == 0) {
      fprintf(out, "%s\n", kestu_version_full());
      return 0;
    }
  }
  bool has_n = false, has_m = false;
  int32_t n = 0, m = 0;
  auto usage = [&]() {
    fputs(kUsage, err);
    return 2;
  };
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : ""; };
    // A count: a whole number from 0 to 2^31 - 1, else the run does not start.
    auto count = [&](int32_t* field) {
      const char* text = value();
      int64_t v;
      if (!whole_number(text, 0, kLargestCount, &v)) return not_a_number(err, a, text, 0, kLargestCount);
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
      if (!parse_gateway(text, host, sizeof(host), &port)) {
        fprintf(err, "%s %s: the port must be a number from 1 to 65535\n", a, text);
        return usage();
      }
      copy_text(s->gateway, sizeof(s->gateway), text);
    } else if (strcmp(a, "--clients") == 0) {
      has_n = true;
      status = count(&n);
    } else if (strcmp(a, "--sim") == 0) {
      has_m = true;
      status = count(&m);
    } else if (strcmp(a, "--duration") == 0) {
      status = count(&s->duration);
    } else if (strcmp(a, "--ramp") == 0) {
      s->ramp = atoi(value());
    } else if (strcmp(a, "--rooms") == 0) {
      if (!parse_rooms(value(), s)) return usage();
    } else if (strcmp(a, "--wander") == 0) {
      const char* text = value();
      if (!parse_wander(text, s)) return not_a_number(err, a, text, 0, kLargestCount);
    } else if (strcmp(a, "--churn") == 0) {
      const char* text = value();
      const int taken = parse_churn(text, s);
      if (taken == 0) return usage();
      if (taken < 0) return not_a_number(err, a, text, 0, kLargestCount);
    } else if (strcmp(a, "--idle") == 0) {
      s->idle_fraction = float(strtod(value(), nullptr));
    } else if (strcmp(a, "--emulate") == 0) {
      if (!parse_emulate(value(), s)) return usage();
    } else if (strcmp(a, "--report") == 0) {
      const char* text = value();
      if (strlen(text) >= sizeof(s->report_path)) {
        fprintf(err, "%s %s: the path is longer than %zu bytes\n", a, text, sizeof(s->report_path) - 1);
        return usage();
      }
      copy_text(s->report_path, sizeof(s->report_path), text);
    } else if (strcmp(a, "--report-every") == 0) {
      s->report_every = atoi(value());
    } else if (strcmp(a, "--device") == 0) {
      copy_text(s->device, sizeof(s->device), value());
    } else if (strcmp(a, "--seed") == 0) {
      const char* text = value();
      if (!whole_u64(text, &s->seed)) {
        fprintf(err, "%s %s: not a number from 0 to %llu\n", a, text, (unsigned long long)UINT64_MAX);
        return usage();
      }
    } else if (strcmp(a, "--name-prefix") == 0) {
      copy_text(s->name_prefix, sizeof(s->name_prefix), value());
    } else if (strcmp(a, "--server-key") == 0) {
      uint8_t key[32];
      if (!kestu_key_parse(value(), key)) {
        fputs("--server-key: 64 hex digits, the server's public key\n", err);
        return 2;
      }
      kestu_server_key_set(nullptr, 0, key);
    } else if (strcmp(a, "--quiet") == 0) {
      s->quiet = true;
    } else {
      fprintf(err, "unknown option %s\n", a);
      return usage();
    }
    if (status >= 0) return status;
  }
  if (has_n || has_m) rescale(s, has_n, n, has_m, m);
  if (s->gateway[0] == 0 || s->phase_count == 0) return usage();
  if (s->name_prefix[0] == 0) {
    snprintf(s->name_prefix, sizeof(s->name_prefix), "lb%llu", (unsigned long long)(s->seed % 100000000ull));
  }
  char first[17];
  snprintf(first, sizeof(first), "%st0", s->name_prefix);
  if (!kestu_name_valid(first)) {
    fprintf(err, "--name-prefix %s: not the start of a character name (a letter, then letters, digits, _ or -)\n",
            s->name_prefix);
    return 2;
  }
  if (s->hold_max < s->hold_min) s->hold_max = s->hold_min;
  if (s->wander_max < s->wander_min) s->wander_max = s->wander_min;
  if (s->ramp < 1) s->ramp = 25;
  int32_t largest_sim = 0;
  for (int i = 0; i < s->phase_count; ++i) {
    if (s->phases[i].sim > largest_sim) largest_sim = s->phases[i].sim;
  }
  if (largest_sim > kMaxSimPerThread) {
    fprintf(err,
            "at most %d simulating clients per process (the physics engine's world table); run more load bots, "
            "each with its own --seed or --name-prefix\n",
            kMaxSimPerThread);
    return 2;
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
