// The one writer of metrics lines, against lines written out by hand.
#include "tools/common/metrics_line.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

TEST(MetricsLine, WritesMembersInOrderOnOneLine) {
  kestu_hist hist{};
  hist.counts[0] = 2;
  hist.counts[199] = 4000000000u;
  MetricsLine line(MetricsKind::room);
  line.text(MetricsKey::name, "hall")
      .integer(MetricsKey::t, LLONG_MIN)
      .count(MetricsKey::tick, ULLONG_MAX)
      .object(MetricsKey::step_ms)
      .count(MetricsKey::n, 0)
      .fixed(MetricsKey::mean, 0.0005, 3)
      .fixed(MetricsKey::max, -0.0, 0)
      .close()
      .histogram(MetricsKey::step_ms_hist, hist)
      .histogram(MetricsKey::join_ms_hist, kestu_hist{})
      .array(MetricsKey::devices)
      .element()
      .text(MetricsKey::device, "a")
      .close()
      .element()
      .truth(MetricsKey::final, false)
      .close()
      .close()
      .array(MetricsKey::devices)
      .close();
  EXPECT_EQ(line.finish(),
            "{\"kind\":\"room\",\"name\":\"hall\",\"t\":-9223372036854775808,\"tick\":18446744073709551615,"
            "\"step_ms\":{\"n\":0,\"mean\":0.001,\"max\":-0},\"step_ms_hist\":[[0,2],[199,4000000000]],"
            "\"join_ms_hist\":[],\"devices\":[{\"device\":\"a\"},{\"final\":false}],\"devices\":[]}\n");
}

// The metrics tool's JSON reader knows no escapes: a text that could end
// its string early or break the line is written with the replacements every
// writer of the system makes.
TEST(MetricsLine, TextsKeepTheLineReadable) {
  MetricsLine line(MetricsKind::loadbot);
  line.text(MetricsKey::scenario, std::string("a\"b\\c\nd\te\x01\x7f\xc3\xa9", 13));
  EXPECT_EQ(line.finish(), "{\"kind\":\"loadbot\",\"scenario\":\"a'b/c d e \x7f\xc3\xa9\"}\n");
}

TEST(MetricsLine, FinishClosesWhatIsLeftOpen) {
  MetricsLine line(MetricsKind::host);
  line.object(MetricsKey::transfers).count(MetricsKey::issued, 1);
  EXPECT_EQ(line.finish(), "{\"kind\":\"host\",\"transfers\":{\"issued\":1}}\n");
}

}  // namespace
