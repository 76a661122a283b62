// Lines for an output that may stop taking them: a terminal whose link
// stalled, a pipe whose reader stopped reading. Whatever the output is
// (terminal, pipe, socket, file), a write to it can wait, and polling first
// does not help: a terminal says it is writable while it has any room and
// then holds a longer write. So a thread of the queue's own makes every write
// and the caller only ever queues: it never waits on the output, unless it
// asks to (plat_output_queue_drain). Lines past a bound of bytes waiting are
// dropped and counted, so a reader that never comes back costs a bounded
// amount of memory. Each write is whole lines, a pipe's page at most where
// the lines allow, so that another writer of the same pipe puts its lines
// between the queue's, never inside one. The load bot and the test server
// write their consoles through it.
#pragma once

#include <cstddef>
#include <cstdint>

struct plat_output_queue;

// Starts a writer for the descriptor (not owned: the queue writes through a
// duplicate of its own, so the caller may close it at any time) that holds
// at most `bound` bytes waiting. When the descriptor cannot be duplicated or
// no thread can be started the queue takes no line, as after a failed write:
// each is dropped and counted.
plat_output_queue* plat_output_queue_start(int fd, size_t bound);
// Queues whole lines (text ending in '\n', `lines` of them) without waiting;
// false, counting them as dropped, when they would pass the bound or a write
// has failed (a reader that left: nothing more goes out).
bool plat_output_queue_add(plat_output_queue* queue, const char* text, size_t size, uint64_t lines);
// Lets the writer go on with what is queued: adds gather until this or a
// full page, so that a busy caller costs a write per page, not per line.
void plat_output_queue_wake(plat_output_queue* queue);
// Lets the writer go on, as plat_output_queue_wake, and waits until every
// line queued so far is written, up to wait_ms (0: only looks); false when
// some is not yet, or never will be.
bool plat_output_queue_drain(plat_output_queue* queue, int wait_ms);
// Waits as plat_output_queue_drain, up to wait_ms, only while the output
// takes what it is given: false at once when a write failed, or once the
// output has held the writer stopped_ms without taking a byte (a reader that
// stopped reading, not one that is slow).
bool plat_output_queue_settle(plat_output_queue* queue, int wait_ms, uint64_t stopped_ms);
// Lines dropped so far, and lines queued or being written.
uint64_t plat_output_queue_dropped(plat_output_queue* queue);
uint64_t plat_output_queue_unwritten(plat_output_queue* queue);
// How long the output has held the writer without taking a byte: 0 while it
// takes what it is given, or nothing is being written. A caller that would
// wait for its lines can tell a slow reader from one that stopped reading.
uint64_t plat_output_queue_held_ms(plat_output_queue* queue);
// Ends the queue. A writer held by its write is left to end with the process;
// what it still holds (its duplicate of the descriptor among it) is freed
// then, so this never waits either. That writer makes no write after the one
// under way.
void plat_output_queue_stop(plat_output_queue* queue);
