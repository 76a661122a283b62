// The Noise NK handshake over libsodium (hash, key derivation, the symmetric state and its four
// messages), the AEAD seal and open, and the replay window; declared in net/secure_internal.h.
#include <sodium.h>

#include <cstring>

#include "game/foundation/encoding.h"
#include "net/random.h"
#include "net/secure_internal.h"

const uint8_t kestu_secure_prologue[24] = {'k', 'e', 's', 't', 'u', ' ', 's', 'e', 'c', 'u', 'r', 'e',
                                           ' ', 't', 'r', 'a', 'n', 's', 'p', 'o', 'r', 't', ' ', '1'};

namespace {

// The name is 33 bytes, shorter than the 64-byte hash, so kestu_noise_init copies it into the
// zeroed h as it stands, zero-padded, instead of hashing it; the assertion keeps that true.
constexpr char kProtocolName[] = "Noise_NK_25519_ChaChaPoly_BLAKE2b";
static_assert(sizeof(kProtocolName) - 1 == 33);
constexpr size_t kHashLen = 64;
constexpr size_t kBlockLen = 128;
constexpr size_t kTagLen = 16;

// Four zero bytes, then the counter as kestu_put_u64 writes it into the last eight; counter 5
// gives the same nonce on both sides as long as both use this function.
void make_nonce(uint64_t counter, uint8_t nonce[12]) {
  memset(nonce, 0, 4);
  uint8_t* cursor = nonce + 4;
  kestu_put_u64(&cursor, counter);
}

// Wipes itself when it leaves scope, so no early return leaves key material.
template <size_t N>
struct Secret {
  uint8_t bytes[N];
  ~Secret() { sodium_memzero(bytes, N); }
};

// HMAC-BLAKE2b over the concatenation of up to two inputs; every key here is at
// most 64 bytes, so it is zero-padded to the block without hashing.
void hmac(const uint8_t* key, size_t key_length, const uint8_t* a, size_t a_length, const uint8_t* b, size_t b_length,
          uint8_t out[kHashLen]) {
  // Both buffers are Secret so the padded key and the inner digest are wiped on return; key_length
  // must not exceed the 128-byte block, and every caller here passes 64.
  Secret<kBlockLen> pad;
  Secret<kHashLen> inner;
  crypto_generichash_state state;
  memset(pad.bytes, 0, kBlockLen);
  memcpy(pad.bytes, key, key_length);
  for (uint8_t& p : pad.bytes) p ^= 0x36;
  crypto_generichash_init(&state, nullptr, 0, kHashLen);
  crypto_generichash_update(&state, pad.bytes, kBlockLen);
  // An empty input is skipped, so callers may pass null with length 0.
  if (a_length > 0) crypto_generichash_update(&state, a, a_length);
  if (b_length > 0) crypto_generichash_update(&state, b, b_length);
  crypto_generichash_final(&state, inner.bytes, kHashLen);
  // Each pad byte goes from key^0x36 to key^0x5C without copying the key again.
  for (uint8_t& p : pad.bytes) p ^= 0x36 ^ 0x5C;
  crypto_generichash_init(&state, nullptr, 0, kHashLen);
  crypto_generichash_update(&state, pad.bytes, kBlockLen);
  crypto_generichash_update(&state, inner.bytes, kHashLen);
  crypto_generichash_final(&state, out, kHashLen);
  sodium_memzero(&state, sizeof(state));
}

// HKDF with two outputs of 64 bytes.
void hkdf(const uint8_t ck[kHashLen], const uint8_t* input, size_t input_length, uint8_t out1[kHashLen],
          uint8_t out2[kHashLen]) {
  // temp is HMAC(ck, input); the first output is HMAC(temp, 0x01) and the second is HMAC(temp,
  // out1 || 0x02), which is why out1 must be written before out2 is computed.
  Secret<kHashLen> temp;
  const uint8_t one = 0x01, two = 0x02;
  hmac(ck, kHashLen, input, input_length, nullptr, 0, temp.bytes);
  hmac(temp.bytes, kHashLen, &one, 1, nullptr, 0, out1);
  hmac(temp.bytes, kHashLen, out1, kHashLen, &two, 1, out2);
}

// h becomes BLAKE2b(h || data); it is safe to write into s->h because it is fully read before the
// hash is finalised.
void mix_hash(kestu_noise* s, const uint8_t* data, size_t length) {
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, kHashLen);
  crypto_generichash_update(&state, s->h, kHashLen);
  if (length > 0) crypto_generichash_update(&state, data, length);
  crypto_generichash_final(&state, s->h, kHashLen);
}

// The chaining key takes the first output and the cipher key takes the first KESTU_KEY_SIZE bytes
// of the second; the counter restarts at 0 because the key is new.
void mix_key(kestu_noise* s, const uint8_t* input, size_t input_length) {
  Secret<kHashLen> out1, out2;
  hkdf(s->ck, input, input_length, out1.bytes, out2.bytes);
  memcpy(s->ck, out1.bytes, kHashLen);
  memcpy(s->k, out2.bytes, KESTU_KEY_SIZE);
  s->n = 0;
  s->has_key = true;
}

// Writes length + 16 bytes (just length without a key, as Noise defines it).
size_t encrypt_and_hash(kestu_noise* s, const uint8_t* plaintext, size_t length, uint8_t* out) {
  // The current h is the associated data, and the ciphertext, not the plaintext, is mixed in
  // afterwards. A 10-byte payload under a key therefore writes 26 bytes. memmove allows out to
  // overlap plaintext.
  size_t written = length;
  if (s->has_key) {
    kestu_aead_seal(s->k, s->n, s->h, kHashLen, plaintext, length, out);
    s->n += 1;
    written += kTagLen;
  } else if (length > 0) {
    memmove(out, plaintext, length);
  }
  mix_hash(s, out, written);
  return written;
}

// On a failed open, neither n nor h changes. The ciphertext is mixed in so that h matches the
// writer's; with a key, the payload is length minus 16 bytes.
bool decrypt_and_hash(kestu_noise* s, const uint8_t* ciphertext, size_t length, uint8_t* out) {
  if (s->has_key) {
    if (!kestu_aead_open(s->k, s->n, s->h, kHashLen, ciphertext, length, out)) return false;
    s->n += 1;
  } else if (length > 0) {
    memmove(out, ciphertext, length);
  }
  mix_hash(s, ciphertext, length);
  return true;
}

void split(const kestu_noise* s, uint8_t first_key[KESTU_KEY_SIZE], uint8_t second_key[KESTU_KEY_SIZE]) {
  Secret<kHashLen> temp, out1, out2;
  const uint8_t one = 0x01, two = 0x02;
  // An empty input over the final chaining key; both sides reach this point after message 2 with
  // equal ck, so they get the same pair in the same order.
  hmac(s->ck, kHashLen, nullptr, 0, nullptr, 0, temp.bytes);
  hmac(temp.bytes, kHashLen, &one, 1, nullptr, 0, out1.bytes);
  hmac(temp.bytes, kHashLen, out1.bytes, kHashLen, &two, 1, out2.bytes);
  memcpy(first_key, out1.bytes, KESTU_KEY_SIZE);
  memcpy(second_key, out2.bytes, KESTU_KEY_SIZE);
}

// X25519; false for an all-zero result, which a low-order point gives.
bool dh(const uint8_t private_key[KESTU_KEY_SIZE], const uint8_t public_key[KESTU_KEY_SIZE],
        uint8_t out[KESTU_KEY_SIZE]) {
  return crypto_scalarmult_curve25519(out, private_key, public_key) == 0;
}

}  // namespace

// Writes length ciphertext bytes followed by the 16-byte tag at out + length, so out needs length
// + 16 bytes; a counter must never repeat under one key.
void kestu_aead_seal(const uint8_t key[KESTU_KEY_SIZE], uint64_t counter, const uint8_t* ad, size_t ad_length,
                     const uint8_t* plaintext, size_t length, uint8_t* out) {
  kestu_crypto_ready();
  uint8_t nonce[12];
  make_nonce(counter, nonce);
  crypto_aead_chacha20poly1305_ietf_encrypt_detached(out, out + length, nullptr, plaintext, length, ad, ad_length,
                                                     nullptr, nonce, key);
}

bool kestu_aead_open(const uint8_t key[KESTU_KEY_SIZE], uint64_t counter, const uint8_t* ad, size_t ad_length,
                     const uint8_t* ciphertext, size_t length, uint8_t* plaintext) {
  // Anything shorter than a tag cannot be authentic; the tag is the last 16 bytes.
  if (length < kTagLen) return false;
  kestu_crypto_ready();
  uint8_t nonce[12];
  make_nonce(counter, nonce);
  size_t n = length - kTagLen;
  return crypto_aead_chacha20poly1305_ietf_decrypt_detached(plaintext, nullptr, ciphertext, n, ciphertext + n, ad,
                                                            ad_length, nonce, key) == 0;
}

// The last counter is refused: accepting it would wrap next to 0 and make every counter fresh again.
bool kestu_replay_fresh(const kestu_replay_window* window, uint64_t counter) {
  // The counter below is at or past the newest seen, so it has not been seen yet.
  if (counter == KESTU_SECURE_LAST_COUNTER) return false;
  if (counter >= window->next) return true;
  // Counters older than the window cannot be checked and are refused. The bits form a ring of 16
  // words of 64, so the counter picks its slot modulo 1024.
  if (window->next - counter > KESTU_REPLAY_WINDOW_BITS) return false;
  return (window->bits[(counter / 64) % 16] >> (counter % 64) & 1u) == 0;
}

// Callers check kestu_replay_fresh first; a counter below next only sets its bit.
void kestu_replay_mark(kestu_replay_window* window, uint64_t counter) {
  if (counter == KESTU_SECURE_LAST_COUNTER) return;
  if (counter >= window->next) {
    // A jump of the whole window or more leaves no slot with a live bit, so all are cleared at
    // once.
    if (counter - window->next > KESTU_REPLAY_WINDOW_BITS - 1) {
      memset(window->bits, 0, sizeof(window->bits));
    } else {
      // Clears every slot from the old next through counter, since those slots still hold bits of
      // older counters. For example, with next 10 and counter 12, slots 10 to 12 are cleared and
      // next becomes 13.
      for (uint64_t x = window->next;; ++x) {
        window->bits[(x / 64) % 16] &= ~(uint64_t(1) << (x % 64));
        if (x == counter) break;
      }
    }
    window->next = counter + 1;
  }
  window->bits[(counter / 64) % 16] |= uint64_t(1) << (counter % 64);
}

void kestu_noise_init(kestu_noise* state, const uint8_t* prologue, size_t prologue_length,
                      const uint8_t responder_static_public[KESTU_KEY_SIZE]) {
  kestu_crypto_ready();
  // Zeroing leaves has_key false and n 0, so the pre-message hashes below go through unencrypted.
  // The responder's static key is mixed in because the initiator must know it in advance.
  memset(state, 0, sizeof(*state));
  memcpy(state->h, kProtocolName, sizeof(kProtocolName) - 1);
  memcpy(state->ck, state->h, kHashLen);
  mix_hash(state, prologue, prologue_length);
  mix_hash(state, responder_static_public, KESTU_KEY_SIZE);
}

// Writes the initiator's 32-byte ephemeral public key, then the payload sealed under a key from
// DH(e, rs), for a total of 32 + length + 16 bytes. It returns 0 when the DH gives an all-zero
// result.
size_t kestu_noise_write1(kestu_noise* state, const uint8_t initiator_ephemeral_private[KESTU_KEY_SIZE],
                          const uint8_t responder_static_public[KESTU_KEY_SIZE], const uint8_t* payload, size_t length,
                          uint8_t* out) {
  Secret<KESTU_KEY_SIZE> shared;
  crypto_scalarmult_curve25519_base(out, initiator_ephemeral_private);
  mix_hash(state, out, KESTU_KEY_SIZE);
  if (!dh(initiator_ephemeral_private, responder_static_public, shared.bytes)) return 0;
  mix_key(state, shared.bytes, KESTU_KEY_SIZE);
  return KESTU_KEY_SIZE + encrypt_and_hash(state, payload, length, out + KESTU_KEY_SIZE);
}

bool kestu_noise_read1(kestu_noise* state, const uint8_t responder_static_private[KESTU_KEY_SIZE],
                       const uint8_t* message, size_t length, uint8_t initiator_ephemeral_public[KESTU_KEY_SIZE],
                       uint8_t* payload) {
  // 48 bytes are the 32-byte ephemeral key plus a 16-byte tag, which is the shortest message, one
  // with an empty payload.
  if (length < 48) return false;
  Secret<KESTU_KEY_SIZE> shared;
  memcpy(initiator_ephemeral_public, message, KESTU_KEY_SIZE);
  mix_hash(state, message, KESTU_KEY_SIZE);
  if (!dh(responder_static_private, message, shared.bytes)) return false;
  mix_key(state, shared.bytes, KESTU_KEY_SIZE);
  return decrypt_and_hash(state, message + KESTU_KEY_SIZE, length - KESTU_KEY_SIZE, payload);
}

// The responder's reply mixes DH(e, e) and then splits. The keys come out only when a message is
// actually written, and in the same order as kestu_noise_read2 gives them.
size_t kestu_noise_write2(kestu_noise* state, const uint8_t responder_ephemeral_private[KESTU_KEY_SIZE],
                          const uint8_t initiator_ephemeral_public[KESTU_KEY_SIZE], const uint8_t* payload,
                          size_t length, uint8_t* out, uint8_t first_key[KESTU_KEY_SIZE],
                          uint8_t second_key[KESTU_KEY_SIZE]) {
  Secret<KESTU_KEY_SIZE> shared;
  crypto_scalarmult_curve25519_base(out, responder_ephemeral_private);
  mix_hash(state, out, KESTU_KEY_SIZE);
  if (!dh(responder_ephemeral_private, initiator_ephemeral_public, shared.bytes)) return 0;
  mix_key(state, shared.bytes, KESTU_KEY_SIZE);
  size_t written = KESTU_KEY_SIZE + encrypt_and_hash(state, payload, length, out + KESTU_KEY_SIZE);
  split(state, first_key, second_key);
  return written;
}

bool kestu_noise_read2(kestu_noise* state, const uint8_t initiator_ephemeral_private[KESTU_KEY_SIZE],
                       const uint8_t* message, size_t length, uint8_t* payload, uint8_t first_key[KESTU_KEY_SIZE],
                       uint8_t second_key[KESTU_KEY_SIZE]) {
  if (length < 48) return false;
  Secret<KESTU_KEY_SIZE> shared;
  mix_hash(state, message, KESTU_KEY_SIZE);
  if (!dh(initiator_ephemeral_private, message, shared.bytes)) return false;
  mix_key(state, shared.bytes, KESTU_KEY_SIZE);
  if (!decrypt_and_hash(state, message + KESTU_KEY_SIZE, length - KESTU_KEY_SIZE, payload)) return false;
  // Splitting happens only after the payload has been authenticated, so a reply that fails to open
  // yields no keys.
  split(state, first_key, second_key);
  return true;
}
