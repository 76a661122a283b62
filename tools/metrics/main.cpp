// kestu_metrics: reports a metrics file, or two and their comparison.
#include <cstdio>

#include "tools/metrics/metrics.h"

int main(int argc, char** argv) { return kestu_metrics_run(argc, argv, stdout, stderr); }
