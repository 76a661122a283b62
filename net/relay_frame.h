// The TCP relay's frame: {u16 port, u16 length, datagram}, both numbers
// little-endian. The client sends its datagrams to the server's port in
// frames down one stream, and the relay sends the answers back the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

inline constexpr size_t KESTU_RELAY_FRAME_HEADER = 4;

// Writes the frame of the datagram to the port at out, which has room for
// KESTU_RELAY_FRAME_HEADER + length bytes; its size.
inline size_t kestu_relay_frame_put(uint8_t* out, uint16_t port, const uint8_t* datagram, uint16_t length) {
  out[0] = uint8_t(port);
  out[1] = uint8_t(port >> 8);
  out[2] = uint8_t(length);
  out[3] = uint8_t(length >> 8);
  if (length > 0) memcpy(out + KESTU_RELAY_FRAME_HEADER, datagram, length);
  return KESTU_RELAY_FRAME_HEADER + length;
}

// What a frame's header names: the port, and the length of the datagram behind it.
inline uint16_t kestu_relay_frame_port(const uint8_t* header) { return uint16_t(header[0] | header[1] << 8); }
inline size_t kestu_relay_frame_length(const uint8_t* header) { return size_t(header[2] | header[3] << 8); }
