// Reads arbitrary bytes as a game packet and every message in it with the
// client side's readers.
#include <cstddef>
#include <cstdint>

#include "net/kestu_net.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestu_packet_reader reader;
  // Input the packet opener rejects has no messages to read.
  if (!kestu_packet_open(&reader, data, size)) return 0;
  uint8_t type;
  const uint8_t* payload;
  size_t n;
  while (kestu_packet_next(&reader, &type, &payload, &n)) {
    // Each message's payload must lie wholly within the input bytes.
    if (payload < data || payload + n > data + size) __builtin_trap();
    kestu_msg_welcome welcome;
    kestu_msg_hash hash;
    kestu_msg_snapshot snapshot;
    kestu_msg_pong pong;
    kestu_msg_transfer transfer;
    kestu_msg_transfer_denied denied;
    // The 255-entry arrays match the capacities passed to the names, others and directory readers
    // below.
    kestu_msg_name names[255];
    kestu_msg_status status;
    kestu_msg_other others[255];
    kestu_msg_event event;
    kestu_msg_login_result login;
    kestu_directory_entry rooms[255];
    // Shared by the refuse and kick readers. has_reason tells whether a kick carried a reason.
    uint8_t reason = 0;
    bool has_reason = false;
    switch (type) {
      case KESTU_MSG_WELCOME:
        (void)kestu_msg_read_welcome(payload, n, &welcome);
        break;
      case KESTU_MSG_REFUSE:
        (void)kestu_msg_read_refuse(payload, n, &reason);
        break;
      case KESTU_MSG_RECORDS: {
        kestu_recpack_reader records;
        kestu_recpack_open(&records, payload, n);
        // Static, so it stays out of the stack frame and is reused for every record in every run.
        static kestu_record record;
        // The empty body only drives the record reader until it stops.
        while (kestu_recpack_next(&records, &record)) {
        }
        break;
      }
      case KESTU_MSG_HASH:
        (void)kestu_msg_read_hash(payload, n, &hash);
        break;
      case KESTU_MSG_SNAPSHOT:
        // An accepted snapshot's data must run exactly to the end of its payload, with nothing
        // after it.
        if (kestu_msg_read_snapshot(payload, n, &snapshot) && snapshot.data + snapshot.data_length != payload + n) {
          __builtin_trap();
        }
        break;
      case KESTU_MSG_PONG:
        (void)kestu_msg_read_pong(payload, n, &pong);
        break;
      case KESTU_MSG_KICK:
        (void)kestu_msg_read_kick(payload, n, &has_reason, &reason);
        break;
      case KESTU_MSG_TRANSFER:
        (void)kestu_msg_read_transfer(payload, n, &transfer);
        break;
      case KESTU_MSG_TRANSFER_DENIED:
        (void)kestu_msg_read_transfer_denied(payload, n, &denied);
        break;
      case KESTU_MSG_NAMES:
        (void)kestu_msg_read_names(payload, n, names, 255);
        break;
      case KESTU_MSG_STATUS:
        (void)kestu_msg_read_status(payload, n, &status);
        break;
      case KESTU_MSG_OTHERS:
        (void)kestu_msg_read_others(payload, n, others, 255);
        break;
      case KESTU_MSG_EVENT:
        (void)kestu_msg_read_event(payload, n, &event);
        break;
      case KESTU_MSG_DIRECTORY:
        (void)kestu_directory_parse(payload, n, rooms, 255);
        break;
      case KESTU_MSG_LOGIN_RESULT:
        (void)kestu_msg_read_login_result(payload, n, &login);
        break;
      // Other message types are left unread; only their framing has been checked.
      default:
        break;
    }
  }
  // Every reader's result is discarded: a run fails only by a crash or one of the traps above.
  return 0;
}
