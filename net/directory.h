// The gateway directory: reading a DIRECTORY answer into room entries, and a
// self-contained query that tries UDP and falls back to the gateway's TCP
// relay.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t KESTU_DIRECTORY_ENTRY_SIZE = 25;
constexpr size_t KESTU_DIRECTORY_NAME_BYTES = 16;

struct kestu_directory_entry {
  uint32_t room_id;                           // the id to put into HELLO or LOGIN
  uint16_t field16;                           // carried as received
  uint8_t field8[3];                          // carried as received
  char name[KESTU_DIRECTORY_NAME_BYTES + 1];  // NUL-padded on the wire; always terminated
};

// Payload: u8 n, then n entries of u32 room id, u16, three u8 and a 16-byte
// name. -1 when the payload is empty or shorter than 1 + 25 n; otherwise fills
// min(n, capacity) entries and returns that number.
[[nodiscard]] int kestu_directory_parse(const uint8_t* payload, size_t length, kestu_directory_entry* out,
                                        int capacity);

// Asks the gateway for its rooms: three UDP tries of timeout_ms / 3 each, then
// one exchange over the TCP relay on the same port. 1 with *count set, or 0
// with *count 0. The server key comes from the process-wide key table.
// unopened, when given, is set to the datagrams from the gateway that did not
// open.
[[nodiscard]] int kestu_gateway_list(const char* host, uint16_t port, kestu_directory_entry* out, int capacity,
                                     int* count, int timeout_ms, uint64_t* unopened = nullptr);

// Whether a connection to the port of host over TCP, where a server's relay
// listens, is refused within timeout_ms: nothing listens there, so a gateway
// that left a query unanswered is not running at all (rather than holding
// another key). False when it is taken, times out or cannot be tried.
bool kestu_gateway_port_refused(const char* host, uint16_t port, int timeout_ms);

// What a client says when a gateway gave it no directory: "gateway HOST:PORT
// did not answer the directory query", or, when datagrams came that did not
// open (sealed with another key, or from another program), "gateway HOST:PORT
// answered the directory query with N datagrams that did not open". Returns out.
char* kestu_directory_unanswered(char* out, size_t size, const char* host, uint16_t port, uint64_t unopened);
