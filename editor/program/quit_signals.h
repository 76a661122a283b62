// The signals that end the editor from outside: SIGINT (Ctrl+C), SIGTERM
// (kill) and SIGHUP (a closed terminal, a logout). Each only notes that it
// came; the frame loop looks at the end of every frame and quits without
// asking, and the shut-down autosaves the modified rooms. SDL would turn the
// first two into a quit event, which the unsaved-work dialog answers with a
// question nobody is there to answer, so the handlers are in place before
// SDL starts and SDL is told to install none of its own.
#pragma once

// While it lives, the three signals are noted instead of ending the program;
// the handlers that were in place come back when it goes. One at a time.
class EdQuitSignals {
 public:
  EdQuitSignals();
  ~EdQuitSignals();
  EdQuitSignals(const EdQuitSignals&) = delete;
  EdQuitSignals& operator=(const EdQuitSignals&) = delete;

  // The first signal that came, 0 while none has.
  int seen() const;
};
