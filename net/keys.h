// Key material of the secure transport: X25519 key pairs and their text form,
// the development key pair, and the process-wide table of pinned server keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t KESTU_KEY_SIZE = 32;
// 64 hexadecimal digits and a NUL.
constexpr size_t KESTU_KEY_TEXT_SIZE = 65;
constexpr int KESTU_SERVER_KEY_ENTRIES = 32;
constexpr size_t KESTU_SERVER_HOST_MAX = 255;
// The development key text is exactly this many ASCII bytes.
constexpr size_t KESTU_DEVELOPMENT_KEY_TEXT_SIZE = 54;

// ---- Key pairs ----------------------------------------------------------------

// A fresh private key from the system's random source and its public key. A
// failing random source ends the process: no key is ever made from less.
void kestu_key_generate(uint8_t private_key[KESTU_KEY_SIZE], uint8_t public_key[KESTU_KEY_SIZE]);
void kestu_key_public(const uint8_t private_key[KESTU_KEY_SIZE], uint8_t public_key[KESTU_KEY_SIZE]);
// The development pair (either output may be null): the private key is the
// 32-byte BLAKE2b hash of the development key text.
void kestu_key_development(uint8_t* private_key, uint8_t* public_key);

// ---- Development key text (a setting) -----------------------------------------

// A development key text is exactly 54 printable ASCII bytes.
bool kestu_key_development_text_valid(const char* text, size_t length);
// Why a text is no development key text, in the words of every program that
// takes one, for a usage error after the option and the text shown: its
// length and how many of its characters are not printable ASCII, then what it
// must be ("5 characters, not 54 printable ASCII characters"); empty for a
// valid text.
std::string kestu_key_development_text_problem(const char* text, size_t length);
// A key text as a message shows it: printable ASCII as it stands, a backslash
// as \\ and any other byte as \xNN, so a terminal shows every byte and acts on none.
std::string kestu_key_text_shown(const char* text, size_t length);
// Replaces the development key text, which every program and development server
// must share; false (and no change) for a text that is not valid. A default
// key taken from the old text is forgotten. Set it at start-up, before any
// session exists.
[[nodiscard]] bool kestu_key_set_development_text(const char* text, size_t length);
// The pair of the given text, whatever the process's setting (either output
// may be null); false, writing nothing, for a text that is not valid.
[[nodiscard]] bool kestu_key_development_of(const char* text, size_t length, uint8_t* private_key, uint8_t* public_key);

// ---- Text form ------------------------------------------------------------------

// 64 lower-case hexadecimal digits, high nibble first, and a NUL.
void kestu_key_format(const uint8_t key[KESTU_KEY_SIZE], char text[KESTU_KEY_TEXT_SIZE]);
// 1 for exactly 64 hexadecimal digits of either case, else 0. On failure the
// key may be partly written: parse into a temporary.
[[nodiscard]] int kestu_key_parse(const char* text, uint8_t key[KESTU_KEY_SIZE]);

// ---- Server key table -----------------------------------------------------------

// No host: sets the default key. Otherwise pins the key of host and port
// (compared byte for byte); a full table or a host over 255 bytes is ignored.
void kestu_server_key_set(const char* host, uint16_t port, const uint8_t public_key[KESTU_KEY_SIZE]);
// The pinned key of host and port, else the default key, which is the
// development public key until a default is set.
void kestu_server_key(const char* host, uint16_t port, uint8_t public_key[KESTU_KEY_SIZE]);
// True when host and port have no pinned key and the default key is the
// development key: a session made now trusts the server through it.
bool kestu_server_key_is_development(const char* host, uint16_t port);
// Empties the table and forgets the default.
void kestu_server_key_reset();
