#include "physics/core/worker_cap.h"

#include <initializer_list>

#include "physics/math_functions.h"

namespace {

constexpr int kCapLadder[] = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32};
constexpr int kDown = 0;
constexpr int kUp = 1;
// A probe must beat the cap by this much: step times wander by a few percent
// from run to run, and a move on noise alone costs a probe to undo.
constexpr float kProbeWinRatio = 0.97f;
// A run this much slower than the last at the same cap means the machine got busier.
constexpr float kBusierRatio = 1.5f;

int Neighbour(const kpWorkerCapTuner* tuner, int cap, int workerCount, int direction) {
  if (direction == kUp) return kpHigherWorkerCap(cap, workerCount);
  return tuner->tryAlone ? 1 : kpLowerWorkerCap(cap);
}

void EndProbe(kpWorkerCapTuner* tuner, float mean) {
  int direction = tuner->probeCap > tuner->cap ? kUp : kDown;
  int other = 1 - direction;
  tuner->probing = false;
  bool wasAlone = direction == kDown && tuner->tryAlone;
  if (direction == kDown) tuner->tryAlone = false;
  if (mean < kProbeWinRatio * tuner->referenceMs) {
    tuner->cap = tuner->probeCap;
    tuner->referenceMs = mean;
    // Keep going while it pays; look back soon, in case the win was luck.
    tuner->backoff[direction] = KP_CAP_PROBE_MIN_STEPS;
    tuner->stepsToProbe[direction] = 0;
    tuner->backoff[other] = KP_CAP_PROBE_MIN_STEPS;
    tuner->stepsToProbe[other] = KP_CAP_PROBE_MIN_STEPS;
    tuner->nextDirection = direction;
  } else if (direction == kDown && tuner->probeCap > 1 && !wasAlone) {
    tuner->tryAlone = true;
    tuner->stepsToProbe[kDown] = 0;
  } else {
    tuner->backoff[direction] = kpMinInt(2 * tuner->backoff[direction], KP_CAP_PROBE_MAX_STEPS);
    tuner->stepsToProbe[direction] = tuner->backoff[direction];
    tuner->nextDirection = other;
  }
}

// After a run at the cap: the probe to start, or the cap itself.
int EndRun(kpWorkerCapTuner* tuner, int workerCount, float mean, int steps) {
  int cap = tuner->cap;
  if (tuner->referenceMs > 0.0f && mean > kBusierRatio * tuner->referenceMs) {
    tuner->backoff[kDown] = KP_CAP_PROBE_MIN_STEPS;
    tuner->stepsToProbe[kDown] = 0;
    tuner->nextDirection = kDown;
  }
  tuner->referenceMs = mean;
  for (int direction : {kDown, kUp}) tuner->stepsToProbe[direction] -= steps;
  for (int direction : {tuner->nextDirection, 1 - tuner->nextDirection}) {
    int neighbour = Neighbour(tuner, cap, workerCount, direction);
    if (neighbour == cap || tuner->stepsToProbe[direction] > 0) continue;
    tuner->probing = true;
    tuner->probeCap = neighbour;
    return neighbour;
  }
  return cap;
}

}  // namespace

int kpLowerWorkerCap(int cap) {
  int lower = 1;
  for (int step : kCapLadder) {
    if (step < cap) lower = step;
  }
  return kpMinInt(lower, cap);
}

int kpHigherWorkerCap(int cap, int workerCount) {
  for (int step : kCapLadder) {
    if (step > cap) return kpMaxInt(cap, kpMinInt(step, workerCount));
  }
  return kpMaxInt(cap, workerCount);
}

void kpResetWorkerCapTuner(kpWorkerCapTuner* tuner, int workerCount) {
  *tuner = {};
  tuner->cap = workerCount;
  tuner->backoff[kDown] = KP_CAP_PROBE_MIN_STEPS;
  tuner->backoff[kUp] = KP_CAP_PROBE_MIN_STEPS;
  tuner->stepsToProbe[kUp] = KP_CAP_PROBE_MIN_STEPS;
  tuner->nextDirection = kDown;
}

int kpTuneWorkerCap(kpWorkerCapTuner* tuner, int workerCount, float stepMilliseconds) {
  tuner->runSteps += 1;
  tuner->runMilliseconds += stepMilliseconds;
  tuner->runLongestMs = kpMaxFloat(tuner->runLongestMs, stepMilliseconds);
  int steps = tuner->runSteps;
  bool longEnough = steps >= KP_CAP_RUN_MIN_STEPS && tuner->runMilliseconds >= KP_CAP_RUN_MIN_MILLISECONDS;
  if (!longEnough && steps < KP_CAP_RUN_MAX_STEPS) return tuner->probing ? tuner->probeCap : tuner->cap;
  float mean = (tuner->runMilliseconds - tuner->runLongestMs) / float(steps - 1);
  tuner->runSteps = 0;
  tuner->runMilliseconds = 0.0f;
  tuner->runLongestMs = 0.0f;
  if (tuner->probing) {
    EndProbe(tuner, mean);
    return tuner->cap;
  }
  return EndRun(tuner, workerCount, mean, steps);
}
