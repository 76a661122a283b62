// The load bot's reports: gathered from the thin clients and the simulating
// threads, printed as one console line and appended as one "loadbot" JSON line.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "tools/common/metrics_line.h"
#include "tools/loadbot/run_internal.h"

namespace loadbot {

namespace {

double percentile(const kestu_hist& hist, uint64_t n, double p) {
  return n == 0 ? 0 : kestu_hist_percentile(&hist, n, p);
}

using ull = unsigned long long;

}  // namespace

FailureTally* tally_failure(FailureTally* table, int* count, const char* text, bool kicked, uint64_t n) {
  for (int i = 0; i < *count; ++i) {
    if (table[i].kicked == kicked && strcmp(table[i].text, text) == 0) {
      table[i].count += n;
      return &table[i];
    }
  }
  if (*count == kMaxFailureTexts) return nullptr;
  table[*count] = FailureTally{text, kicked, n, 0};
  return &table[(*count)++];
}

bool full_text(const char* text) { return strstr(text, "full") != nullptr; }

void sum_sim_counters(Run* run, SimCounters* sum) {
  *sum = SimCounters{};
  for (int i = 0; i < run->thread_count; ++i) {
    SimCounters c;
    sim_thread_counters(run->threads[i], &c);
    sum->clients += c.clients;
    sum->playing += c.playing;
    sum->not_playing += c.not_playing;
    sum->joins += c.joins;
    sum->hash_checks += c.hash_checks;
    sum->mismatches += c.mismatches;
    sum->resyncs += c.resyncs;
    sum->transfers += c.transfers;
    sum->transfers_denied += c.transfers_denied;
    sum->kicked += c.kicked;
    sum->failed += c.failed;
    sum->rejected_full += c.rejected_full;
    sum->stuck += c.stuck;
    if (c.silent > 0) {
      sum->silent_least_ms = sum->silent == 0 ? c.silent_least_ms : std::min(sum->silent_least_ms, c.silent_least_ms);
      sum->silent_most_ms = std::max(sum->silent_most_ms, c.silent_most_ms);
    }
    sum->silent += c.silent;
    sum->silent_playing += c.silent_playing;
    sum->login_refused += c.login_refused;
    if (c.login_refusal != nullptr) sum->login_refusal = c.login_refusal;
    sum->start_overs += c.start_overs;
    sum->bytes_in += c.bytes_in;
    sum->bytes_out += c.bytes_out;
    sum->packets_in += c.packets_in;
    sum->packets_out += c.packets_out;
    sum->rtt_samples += c.rtt_samples;
    kestu_hist_merge(&sum->join_hist, &c.join_hist);
    kestu_hist_merge(&sum->rtt_hist, &c.rtt_hist);
    for (int k = 0; k < c.failure_count; ++k) {
      const FailureTally& f = c.failures[k];
      tally_failure(sum->failures, &sum->failure_count, f.text, f.kicked, f.count);
    }
  }
}

void print_unprinted_failures(Run* run) {
  for (int i = 0; i < run->failure_count; ++i) {
    FailureTally& f = run->failures[i];
    if (f.unprinted == 0) continue;
    output_say(&run->err, "thin client failures: %llu more \"%s\"\n", ull(f.unprinted), f.text);
    f.unprinted = 0;
  }
}

void gather_report(Run* run, int64_t now, bool final, Report* r) {
  *r = Report{};
  r->up_ms = now - run->t0;
  r->wall_ms = (long long)time(nullptr) * 1000;
  r->final = final;
  r->scenario = run->scenario->name;
  r->phase = run->phase + 1;
  kestu_hist rtt{};
  uint64_t rtt_samples = 0;
  ThinSums thin = run->left;
  const Scenario& s = *run->scenario;
  const kestu_impairment* emulated = s.emulate ? &s.impairment : nullptr;
  auto note_silent = [r](int64_t silence) {
    r->silent_least_ms = r->silent == 0 ? silence : std::min(r->silent_least_ms, silence);
    r->silent_most_ms = std::max(r->silent_most_ms, silence);
    r->silent++;
  };
  for (int i = 0; i < run->count; ++i) {
    const ThinSlot& slot = run->thin[i];
    // Read in place: a copy of each record would cost more than the sums.
    const kestu_thinclient_stats& st = *kestu_thinclient_stats_view(slot.client);
    // At the end, a client its server no longer answers is not playing, whatever its state.
    bool silent = false;
    const bool stuck =
        final && stuck_at_end(now, slot.bot.not_playing_since, slot.started_ms, st.last_heard_ms, emulated, &silent);
    if (st.state == KESTU_TC_PLAYING && !stuck) {
      r->thin_playing++;
      if (st.rtt > 0) {
        kestu_hist_add(&rtt, double(st.rtt) * 1000);
        rtt_samples++;
      }
    } else {
      r->not_playing++;
      if (stuck || (!final && slot.bot.not_playing_since != 0 && now - slot.bot.not_playing_since > kStuckMs)) {
        r->stuck++;
        if (silent) note_silent(now - std::max(st.last_heard_ms, slot.started_ms));
      }
      if (st.state == KESTU_TC_LOGIN && st.refusal != nullptr) {
        r->login_refused++;
        r->login_refusal = st.refusal;
      }
    }
    thin.transfers += st.transfers;
    thin.transfers_denied += st.transfers_denied;
    thin.reconnects += st.reconnects;
    thin.bytes_in += st.bytes_in;
    thin.bytes_out += st.bytes_out;
    thin.hash_echoes += st.hash_echoes;
    thin.resumes += st.resumes;
    thin.nacks += st.nacks;
  }
  r->thin = run->count;
  kestu_hist joins = run->join_hist;
  SimCounters sim;
  sum_sim_counters(run, &sim);
  rtt_samples += sim.rtt_samples;
  kestu_hist_merge(&joins, &sim.join_hist);
  kestu_hist_merge(&rtt, &sim.rtt_hist);
  r->sim = int(sim.clients);
  r->sim_playing = int(sim.playing);
  r->not_playing += int(sim.not_playing);
  r->stuck += int(sim.stuck);
  if (final && sim.silent > 0) {
    r->sim_playing -= int(sim.silent_playing);
    r->not_playing += int(sim.silent_playing);
    r->stuck += int(sim.silent);
    if (r->silent == 0) r->silent_least_ms = sim.silent_least_ms;
    r->silent_least_ms = std::min(r->silent_least_ms, sim.silent_least_ms);
    r->silent_most_ms = std::max(r->silent_most_ms, sim.silent_most_ms);
    r->silent += int(sim.silent);
  }
  r->login_refused += int(sim.login_refused);
  if (sim.login_refusal != nullptr) r->login_refusal = sim.login_refusal;
  r->joins = run->joins + sim.joins;
  r->join_med = percentile(joins, r->joins, 0.5);
  r->join_p95 = percentile(joins, r->joins, 0.95);
  r->rtt_samples = rtt_samples;
  r->rtt_med = percentile(rtt, rtt_samples, 0.5);
  r->rtt_p95 = percentile(rtt, rtt_samples, 0.95);
  r->bytes_in = thin.bytes_in + sim.bytes_in;
  r->bytes_out = thin.bytes_out + sim.bytes_out;
  double seconds = double(now - run->last_report) / 1000;
  if (!(seconds > 0)) seconds = 1;
  r->in_rate = double(r->bytes_in - run->report_bytes_in) / seconds;
  r->out_rate = double(r->bytes_out - run->report_bytes_out) / seconds;
  int clients = r->thin + r->sim;
  r->per_client_rate = clients > 0 ? r->in_rate / clients : 0;
  r->hash_echoes = thin.hash_echoes;
  r->hash_checks = sim.hash_checks;
  r->mismatches = sim.mismatches;
  r->resyncs = sim.resyncs;
  r->transfers = thin.transfers + sim.transfers;
  r->transfers_denied = thin.transfers_denied + sim.transfers_denied;
  r->kicked = run->kicked + sim.kicked;
  r->failed = run->failed + sim.failed;
  r->reconnects = thin.reconnects + sim.start_overs;
  r->resumes = thin.resumes;
  r->nacks = thin.nacks;
  r->rejected_full = run->rejected_full + sim.rejected_full;
  r->churned = run->churned;
  if (run->batch != nullptr) {
    r->datagrams_lost = kestu_udp_batch_lost(run->batch);
    r->sends_failed = kestu_udp_batch_failed_sends(run->batch);
  }
}

std::string console_line(const Report& r) {
  char line[1024];
  snprintf(line, sizeof(line),
           "[%5llds] clients=%d playing=%d (thin %d/%d, sim %d/%d) stuck=%d joins=%llu join_ms med=%.0f p95=%.0f "
           "rtt_ms med=%.0f p95=%.0f in=%.1f kB/s out=%.1f kB/s (%.0f B/s per client) hash_echoes=%llu "
           "sim_hash_checks=%llu MISMATCHES=%llu resyncs=%llu transfers=%llu denied=%llu resumes=%llu nacks=%llu "
           "reconnects=%llu churned=%llu kicked=%llu rejected_full=%llu failed=%llu datagrams_lost=%llu "
           "sends_failed=%llu\n",
           (long long)(r.up_ms / 1000), r.thin + r.sim, r.thin_playing + r.sim_playing, r.thin_playing, r.thin,
           r.sim_playing, r.sim, r.stuck, ull(r.joins), r.join_med, r.join_p95, r.rtt_med, r.rtt_p95, r.in_rate / 1000,
           r.out_rate / 1000, r.per_client_rate, ull(r.hash_echoes), ull(r.hash_checks), ull(r.mismatches),
           ull(r.resyncs), ull(r.transfers), ull(r.transfers_denied), ull(r.resumes), ull(r.nacks), ull(r.reconnects),
           ull(r.churned), ull(r.kicked), ull(r.rejected_full), ull(r.failed), ull(r.datagrams_lost),
           ull(r.sends_failed));
  return line;
}

std::string json_line(const Report& r) {
  MetricsLine line(MetricsKind::loadbot);
  line.integer(MetricsKey::t, r.wall_ms)
      .fixed(MetricsKey::up_s, double(r.up_ms) / 1000, 1)
      .truth(MetricsKey::final, r.final)
      .text(MetricsKey::scenario, r.scenario)
      .integer(MetricsKey::phase, r.phase)
      .integer(MetricsKey::clients, r.thin + r.sim)
      .integer(MetricsKey::thin, r.thin)
      .integer(MetricsKey::sim, r.sim)
      .integer(MetricsKey::playing, r.thin_playing + r.sim_playing)
      .integer(MetricsKey::syncing, r.not_playing)
      .integer(MetricsKey::stuck, r.stuck)
      .count(MetricsKey::joins, r.joins);
  line.object(MetricsKey::join_ms)
      .count(MetricsKey::n, r.joins)
      .fixed(MetricsKey::med, r.join_med, 1)
      .fixed(MetricsKey::p95, r.join_p95, 1)
      .close();
  line.object(MetricsKey::rtt_ms)
      .count(MetricsKey::n, r.rtt_samples)
      .fixed(MetricsKey::med, r.rtt_med, 1)
      .fixed(MetricsKey::p95, r.rtt_p95, 1)
      .close();
  line.count(MetricsKey::bytes_in, r.bytes_in)
      .count(MetricsKey::bytes_out, r.bytes_out)
      .fixed(MetricsKey::in_bytes_per_s, r.in_rate, 0)
      .fixed(MetricsKey::out_bytes_per_s, r.out_rate, 0)
      .count(MetricsKey::hash_echoes, r.hash_echoes)
      .count(MetricsKey::sim_hash_checks, r.hash_checks)
      .count(MetricsKey::hash_mismatches, r.mismatches)
      .count(MetricsKey::resyncs, r.resyncs)
      .count(MetricsKey::transfers, r.transfers)
      .count(MetricsKey::transfers_denied, r.transfers_denied)
      .count(MetricsKey::resumes, r.resumes)
      .count(MetricsKey::nacks, r.nacks)
      .count(MetricsKey::reconnects, r.reconnects)
      .count(MetricsKey::churned, r.churned)
      .count(MetricsKey::kicked, r.kicked)
      .count(MetricsKey::rejected_full, r.rejected_full)
      .count(MetricsKey::failed, r.failed)
      .count(MetricsKey::datagrams_lost, r.datagrams_lost)
      .count(MetricsKey::sends_failed, r.sends_failed);
  return line.finish();
}

namespace {

// A file that refused a line or an opening is written no more: a line after
// a failed write could be glued to the piece of one the failure cut.
void refuse_report(Run* run, int error) {
  run->report_error = error != 0 ? error : EIO;
  output_say(&run->err, "%s: cannot write %s: %s\n", kProgram, run->scenario->report_path, strerror(run->report_error));
}

}  // namespace

void open_report(Run* run) {
  const char* path = run->scenario->report_path;
  // A report line in a file is the record of the run at its moment: it
  // reaches the disk before the run goes on, so a machine the load takes
  // down keeps it. A pipe or FIFO is written only as far as it takes lines
  // at once, and one nobody reads yet is looked at again at each report.
  plat_append_options options;
  options.never_wait = true;
  options.sync_each_write = true;
  const plat_append_outcome opened = plat_append_open(&run->report.file, path, options);
  if (opened.result != PLAT_APPEND_OK && opened.result != PLAT_APPEND_NO_READER) {
    refuse_report(run, opened.error_number);
  }
}

// The report's line goes to its file, or to its pipe or FIFO when that takes
// it now; a line not taken is counted, and the first one said. A line the
// file refuses is lost, and so is every one after it.
void write_report_line(Run* run, const std::string& line, bool final) {
  // Standard output's own file: a second opening of it would write over its lines.
  if (run->report_to_out) {
    output_line(&run->out, line, final);
    return;
  }
  if (run->report_error == 0 && !run->report.file.is_open()) open_report(run);
  if (run->report_error != 0) {
    run->report.lines += 1;
    run->report_lost += 1;
    return;
  }
  // Only a reader that took the line before is waited for: one nobody reads
  // would hold the end of the run for nothing.
  const int wait_ms = final && run->report_taking ? kClosingWaitMs : 0;
  const uint64_t dropped = run->report.dropped;
  const plat_append_line_result result = plat_append_line(&run->report, line.data(), line.size(), wait_ms);
  run->report_taking = result == PLAT_APPEND_LINE_TAKEN && run->report.rest.empty();
  if (result == PLAT_APPEND_LINE_REFUSED) {
    const int error = errno;
    plat_append_lines_close(&run->report);
    // A reader that left is waited for again, as one that never came; any
    // other refusal loses what it cost rather than dropping it.
    if (error != EPIPE) {
      run->report_lost += run->report.dropped - dropped;
      run->report.dropped = dropped;
      refuse_report(run, error);
      return;
    }
  }
  if (result != PLAT_APPEND_LINE_TAKEN && !run->report_warned) {
    run->report_warned = true;
    output_say(&run->err,
               "%s: warning: %s takes no report line now (no reader, or one that stopped reading): the lines it does "
               "not take are dropped and counted\n",
               kProgram, run->scenario->report_path);
  }
}

void make_report(Run* run, int64_t now, bool final) {
  Report r;
  gather_report(run, now, final, &r);
  if (!run->scenario->quiet || final) output_line(&run->out, console_line(r), final);
  if (run->scenario->report_path[0] != 0) write_report_line(run, json_line(r), final);
  run->report_bytes_in = r.bytes_in;
  run->report_bytes_out = r.bytes_out;
  if (final) run->final_report = r;
  print_unprinted_failures(run);
}

void print_dropped_lines(Run* run) {
  using Count = unsigned long long;
  if (run->report.dropped > 0) {
    output_close_line(&run->err, "%s: warning: %llu of %s dropped: %s did not take them when they were due\n", kProgram,
                      Count(run->report.dropped),
                      count_of(Count(run->report.lines), "report line", "report lines").c_str(),
                      run->scenario->report_path);
  }
  if (run->report_lost > 0) {
    output_close_line(&run->err, "%s: %llu of %s lost: cannot write %s: %s\n", kProgram, Count(run->report_lost),
                      count_of(Count(run->report.lines), "report line", "report lines").c_str(),
                      run->scenario->report_path, strerror(run->report_error));
  }
  // Each said on the other stream, which may still be read; standard error
  // counted last, its own warnings among its lines.
  output_settle(&run->out);
  if (output_lost(&run->out) > 0) {
    output_close_line(&run->err, "%s: warning: %s of standard output dropped: its reader took none when they came\n",
                      kProgram, count_of(Count(output_lost(&run->out)), "line", "lines").c_str());
  }
  output_settle(&run->err);
  if (output_lost(&run->err) > 0) {
    output_close_line(&run->out, "%s: warning: %s of standard error dropped: its reader took none when they came\n",
                      kProgram, count_of(Count(output_lost(&run->err)), "line", "lines").c_str());
  }
}

}  // namespace loadbot
