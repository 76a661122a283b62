// Internal to the engine; not part of physics/kp.h.
// How many of its workers a world shares a step's work with (its worker cap).
// More workers pay only when the step's work outweighs handing it over and
// only while the machine has processors free for them; neither is known in
// advance (the scene, the load others put on the machine, what moving a cache
// line between processors costs), so the world measures. It times runs of
// steps at its cap; after each run it may time one run at the neighbouring cap
// up or down (a probe) and move there when that run was clearly faster. A probe
// that loses waits twice as long before the next one that way; a run clearly
// slower than the one before at the same cap (the machine got busier) probes
// down at once. The cap only chooses who runs which block, never a result.
#pragma once

struct kpWorkerCapTuner {
  int cap;       // the cap settled on
  bool probing;  // the running run is a probe of probeCap
  int probeCap;
  int runSteps;  // steps and milliseconds of the running run
  float runMilliseconds;
  float runLongestMs;   // its slowest step, left out of its mean
  float referenceMs;    // mean step of the last run at the cap, 0 before the first
  int stepsToProbe[2];  // down, up: steps at the cap left before probing that way
  int backoff[2];       // what a lost probe that way sets stepsToProbe to, doubled each loss
  int nextDirection;    // 0 down, 1 up: tried first when both are due
  // The next probe down goes straight to 1: sharing often costs about the
  // same at any cap above 1, so a step down the ladder alone shows no gain.
  bool tryAlone;
};

// Runs end after at least this many steps and milliseconds (or the step
// limit). A run's mean leaves out its slowest step: one preemption of the
// stepping thread would otherwise decide a comparison, while a cap that
// stalls often still shows in the other steps.
#define KP_CAP_RUN_MIN_STEPS 12
#define KP_CAP_RUN_MAX_STEPS 64
#define KP_CAP_RUN_MIN_MILLISECONDS 2.0f
// The first and the longest wait between probes in one direction, in steps.
#define KP_CAP_PROBE_MIN_STEPS 32
#define KP_CAP_PROBE_MAX_STEPS 4096

// Starts with every worker; the first probe, after the first run, goes down.
void kpResetWorkerCapTuner(kpWorkerCapTuner* tuner, int workerCount);
// Feeds the time of the step just taken at the cap the last call returned
// (workerCount at first); returns the cap for the next step, a probe's or the settled one.
int kpTuneWorkerCap(kpWorkerCapTuner* tuner, int workerCount, float stepMilliseconds);
// The neighbouring caps tried by probes: 1, 2, 3, 4, 6, 8, 12, 16, 24, 32, and
// workerCount itself; `cap` when there is none that way.
int kpLowerWorkerCap(int cap);
int kpHigherWorkerCap(int cap, int workerCount);
