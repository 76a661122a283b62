/*
 * Turns kestu_testserver's command line into a Config and a run time by reading the arguments left
 * to right. Each option checks its value through shared lambdas that report problems on err with
 * the kestu_usage helpers and step the index past the value they used. A help request anywhere is
 * answered before anything else is read. Reading stops at the first bad argument, with status 2
 * for a usage error or 1 for a room file that cannot be used. The count is checked against the
 * chosen scene only after the loop, since --scene and --count may come in either order.
 */
#include "tests/testserver/options.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "game/foundation/option_number.h"
#include "game/foundation/version.h"
#include "game/scene/sizes.h"
#include "net/keys.h"
#include "physics/world_api.h"
#include "platform/files.h"
#include "tools/roomtool/roomtool.h"

namespace testserver {

// The ranges stated here are the bounds the parser below passes to value and one_of, so a changed
// bound belongs in both places.
const char* const kUsage =
    "usage: kestu_testserver [options]\n"
    "  --port N            UDP port and TCP relay port, 0 to 65535 (default 0: any); printed first as \"port N\"\n"
    "                      the relay holds 256 connections, at most 32 settled ones from one address or IPv6\n"
    "                      /48, and shares a full relay by address (tests/testserver/relay_rules.h)\n"
    "  --bind ADDRESS      listen on this address only (default 127.0.0.1; \"::\" listens on every interface)\n"
    "  --rooms N           rooms 1 to N, N from 1 to 128 (default 2): a room is one of the engine's worlds,\n"
    "                      and a process holds 128; the directory lists rooms 1 to 45 at most, as many as one\n"
    "                      answer carries (a load bot reaches the others with --rooms ID,ID,...)\n"
    "  --scene NAME        the rooms' test scene: pyramid, pile (default), mixed or tumbler\n"
    "  --count N           the scene's size (default 40), as far as a room gives entities to:\n"
    "                      pyramid 0 to 61 rows (N rows hold N(N+1)/2 boxes), bodies of pile 0 to 1920,\n"
    "                      mixed 0 to 1870, tumbler 0 to 1919\n"
    "  --seed N            room 1's seed, 0 to 2147483647 (default 1); room i has N + i - 1\n"
    "  --room FILE         build room 1 from this room description (the others are the scene)\n"
    "  --workers K         physics workers per room, 1 to 64 (default 1)\n"
    "  --threads T         threads stepping the rooms, 0 to 256 (default one per room and processor, at most 8;\n"
    "                      0: the main thread steps them)\n"
    "  --hash-interval N   ticks between HASH messages, 0 to 255 (default 60; 0: none)\n"
    "  --players N         sessions a room holds and its player limit, 0 to 128 (default 0: the room's own\n"
    "                      player limit, its description's \"limits\" \"players\" or 16 for a scene)\n"
    "  --key MODE          development (default), generate (printed as \"key HEX\") or wrong\n"
    "  --development-key TEXT\n"
    "                      the development key's text, 54 printable characters (default: the one every program\n"
    "                      has built in); a client must be given the same text\n"
    "  --seconds S         stop after S seconds, 1 to 1000000 (default: at SIGINT or SIGTERM); then prints\n"
    "                      \"summary ticks=room1:T,... welcomes=W hash_reports_ok=H mismatches=M joins=J\"\n"
    "                      and, with --metrics, \" metrics_dropped=D\"; \" output_dropped=N\" when its own\n"
    "                      output (a pipe whose reader stopped reading) did not take N lines\n"
    "  --tick-logs DIR     write each room's tick log to DIR/room<ID>.ksul, for kestu_replay\n"
    "  --metrics FILE      append \"host\" and \"room\" lines to FILE every second, for kestu_metrics; a pipe\n"
    "                      is never waited for: the lines it does not take are dropped and counted\n"
    "fault switches, each off unless given:\n"
    "  --silence S         send nothing at all, handshake replies included, for S seconds (1 to 3600) from 1 s\n"
    "                      after the first JOIN\n"
    "  --wrong-hash        one wrong HASH to each session joined for 2.5 s (its mismatch fails nothing)\n"
    "  --kick R            KICK every session with reason R (0 to 255) 1 s after its first JOIN\n"
    "  --refuse R          REFUSE every HELLO with reason R, 1 to 255\n"
    "  --login-result C    answer every LOGIN with code C, 0 to 255\n"
    "  --deny-transfers R  deny every transfer with reason R, 1 to 255\n"
    "  --drop-records P    drop P per mille of the RECORDS sent, 0 to 1000\n"
    "  --duplicate         send every packet twice\n"
    "  --ignore-udp        take datagrams only from the TCP relay\n"
    "  --no-welcome        never answer HELLO\n"
    "  --login-required    refuse a HELLO without a login's transfer token\n"
    "  --version           print the version and end\n"
    "  --help, -h          this text\n"
    "Any other hash mismatch, a HASH_REPORT or DESYNC from any client that differs from the room's hash, fails\n"
    "the run: it goes on, then ends \"stopped: hash mismatch\" with status 1. A usage error ends with status 2.\n";

namespace {

// The largest count of any scene; the named scene's own is checked once both are known.
constexpr int32_t largest_scene_count() {
  // Starts at 0, so an empty size table would allow only a count of 0.
  int32_t largest = 0;
  // For example, if the table's largest counts were 61 and 1920, the loop gives 1920: --count
  // accepts up to 1920 here, and the per-scene check after the loop still rejects 70 for the scene
  // whose largest is 61.
  for (const kestu_scene_size& size : KESTU_SCENE_SIZES) largest = size.largest > largest ? size.largest : largest;
  return largest;
}

constexpr const char* kProgram = "kestu_testserver";

}  // namespace

int read_options(int argc, char** argv, Config* config, long* seconds, FILE* out, FILE* err) {
  *seconds = 0;
  // Bundled once so that every helper call prints the problem together with the program name and
  // the usage text.
  const kestu_usage usage{err, kProgram, kUsage};
  // Help is answered whatever else the line gets wrong.
  if (kestu_options_ask_help(argc, argv)) {
    fputs(kUsage, out);
    return 0;
  }
  // The loop starts at 1 to skip the program name. The lambdas that take a value advance i, so the
  // value is not read again as an option.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // The option's value: null when the line ends or another option follows.
    const char* next = kestu_option_value(argc, argv, i);
    long v = 0;
    bool written = false;  // the problem and the usage are on err already
    std::string wrong;     // what is wrong with this argument, when anything is
    // Shared by every option that takes a value: a null next means the line ended or another
    // option followed, and the option is reported as missing its value.
    auto missing = [&]() {
      if (next != nullptr) return false;
      kestu_usage_missing(usage, a.c_str());
      written = true;
      return true;
    };
    // Both bounds are inclusive. For example, "--port 70000" fails the 0 to 65535 check,
    // kestu_usage_int writes the problem, written is set and the loop returns 2.
    auto value = [&](long low, long high) {
      if (missing()) return false;
      int64_t n = 0;
      if (!kestu_usage_int(usage, a.c_str(), next, low, high, &n)) {
        written = true;
        return false;
      }
      v = long(n);
      ++i;
      return true;
    };
    // Takes any text without checking it; the caller then reads the value as argv[i].
    auto text = [&]() {
      if (missing()) return false;
      ++i;
      return true;
    };
    // A value from a closed list; anything else is named with the list.
    auto one_of = [&](const char* list, bool known) {
      if (missing()) return false;
      if (!known) {
        kestu_usage_error(usage, a.c_str(), next, "not %s", list);
        written = true;
        return false;
      }
      ++i;
      return true;
    };
    // Ends at once, so any option after --version is never read. Options before it have already
    // been checked.
    if (a == "--version") {
      fprintf(out, "%s\n", kestu_version_full());
      return 0;
    } else if (a == "--port") {
      if (value(0, 65535)) config->port = uint16_t(v);
    } else if (a == "--bind") {
      if (text()) config->bind = argv[i];
    } else if (a == "--rooms") {
      // Each room is a world of the engine, and its table is the limit.
      if (value(1, KP_MAX_WORLDS)) config->rooms = int(v);
    } else if (a == "--scene") {
      // The next != nullptr guard keeps a null pointer out of kestu_scene_largest_count; one_of
      // then reports the missing value itself.
      if (one_of("pyramid, pile, mixed or tumbler", next != nullptr && kestu_scene_largest_count(next) >= 0)) {
        config->scene = argv[i];
      }
    } else if (a == "--count") {
      // Only the bound for all scenes can be applied here, because the scene may be named later on
      // the line.
      if (value(0, largest_scene_count())) config->scene_count = int(v);
    } else if (a == "--seed") {
      // 2147483647 fits a long on every platform, since long holds at least 32 bits.
      if (value(0, 2147483647)) config->seed = uint64_t(v);
    } else if (a == "--room") {
      if (text()) {
        // Bounded as the room tool bounds a room; a pipe the user names is read to its end.
        plat_file_bytes bytes;
        int error_number = 0;
        // The limit is enforced while reading, so an oversized file is refused rather than read in
        // part.
        const plat_read_result read = plat_file_read(argv[i], KESTU_ROOMTOOL_FILE_LIMIT, PLAT_READ_REFUSE_ABOVE_LIMIT,
                                                     0, &bytes, PLAT_READ_NAMED_BY_USER, &error_number);
        // Returns 1, not 2: the arguments are well formed, but the file cannot be used.
        if (read == PLAT_READ_TOO_LARGE) {
          fprintf(err, "kestu_testserver: %s: larger than %zu bytes\n", argv[i], KESTU_ROOMTOOL_FILE_LIMIT);
          return 1;
        }
        if (read != PLAT_READ_OK) {
          fprintf(err, "kestu_testserver: cannot read %s: %s\n", argv[i], plat_read_reason(read, error_number).c_str());
          return 1;
        }
        // An empty description would leave room 1 the scene's, as if no file were given.
        if (bytes.size == 0) {
          fprintf(err, "kestu_testserver: %s: empty\n", argv[i]);
          return 1;
        }
        // Copies the bytes, so description does not depend on the read buffer after this block.
        config->description.assign(reinterpret_cast<const char*>(bytes.data.get()), bytes.size);
      }
    } else if (a == "--workers") {
      if (value(1, 64)) config->workers = int(v);
    } else if (a == "--threads") {
      // 0 means the main thread steps the rooms. If --threads is never given, the caller's value
      // stays as it was set.
      if (value(0, 256)) config->step_threads = int(v);
    } else if (a == "--hash-interval") {
      if (value(0, 255)) config->hash_interval = int(v);
    } else if (a == "--players") {
      if (value(0, 128)) config->players = int(v);
    } else if (a == "--tick-logs") {
      if (text()) config->tick_logs = argv[i];
    } else if (a == "--metrics") {
      if (text()) config->metrics = argv[i];
    } else if (a == "--key") {
      // k is empty when the value is missing. one_of then reports it as missing, so the empty
      // string is never matched against the list.
      const std::string k = next != nullptr ? next : "";
      if (one_of("development, generate or wrong", k == "development" || k == "generate" || k == "wrong")) {
        config->key = k == "development" ? KeyMode::kDevelopment
                      : k == "generate"  ? KeyMode::kGenerated
                                         : KeyMode::kWrong;
      }
    } else if (a == "--development-key") {
      if (!missing()) {
        // A non-empty problem means the text is refused, and its wording is passed on unchanged as
        // the message.
        const std::string problem = kestu_key_development_text_problem(next, strlen(next));
        if (!problem.empty()) {
          // The value appears in the message as kestu_key_text_shown renders it, not as typed.
          kestu_usage_error(usage, a.c_str(), kestu_key_text_shown(next, strlen(next)).c_str(), "%s", problem.c_str());
          written = true;
        } else {
          // Stores the value and skips past it in one step, as text() does for the other options.
          config->development_key = argv[++i];
        }
      }
    } else if (a == "--seconds") {
      if (value(1, 1000000)) *seconds = v;
    } else if (a == "--silence") {
      // The largest value, 3600 s, gives 3,600,000 ms, which fits an int.
      if (value(1, 3600)) config->silence_ms = int(v) * 1000;
    } else if (a == "--wrong-hash") {
      config->wrong_hash = true;
    } else if (a == "--kick") {
      if (value(0, 255)) config->kick_reason = int(v);
    } else if (a == "--refuse") {
      if (value(1, 255)) config->refuse_reason = int(v);
    } else if (a == "--login-result") {
      if (value(0, 255)) config->login_result = int(v);
    } else if (a == "--deny-transfers") {
      if (value(1, 255)) config->deny_transfers = int(v);
    } else if (a == "--drop-records") {
      // Per mille: 1000 drops every RECORDS packet and 0 drops none.
      if (value(0, 1000)) config->drop_records_permille = int(v);
    } else if (a == "--duplicate") {
      config->duplicate = true;
    } else if (a == "--ignore-udp") {
      config->ignore_udp = true;
    } else if (a == "--no-welcome") {
      config->no_welcome = true;
    } else if (a == "--login-required") {
      config->login_required = true;
    } else {
      wrong = "unknown option";
    }
    // The helper already wrote both the problem and the usage text, so the loop only returns.
    if (written) return 2;
    // Returns whatever kestu_usage_error returns, and main ends with that status.
    if (!wrong.empty()) return kestu_usage_error(usage, a.c_str(), nullptr, "%s", wrong.c_str());
  }
  // A larger scene would be built for minutes, with bodies no entity stands for.
  const int32_t largest = kestu_scene_largest_count(config->scene.c_str());
  if (largest >= 0 && config->scene_count > largest) {
    // Both options are named because either one may be the one to change. For example, with
    // "--scene pyramid --count 70" and a largest count of 61, the message reports "--scene pyramid
    // --count" 70 as not a number from 0 to 61.
    const std::string said = "--scene " + config->scene + " --count";
    return kestu_usage_error(usage, said.c_str(), std::to_string(config->scene_count).c_str(),
                             "not a number from 0 to %d", int(largest));
  }
  // -1 tells main to go on and start the server with config and seconds as filled in here.
  return -1;
}

}  // namespace testserver
