#include "client/startup/session.h"

#include <cstdio>
#include <cstring>

#include "net/keys.h"
#include "net/packet.h"

namespace {
constexpr int kWorkers = 1;
constexpr int kInputDelay = 1;
constexpr uint8_t kLoginByName = 1;
constexpr int kNoAnswer = 100;  // the login result the net client gives itself on a time-out
}  // namespace

uint8_t kestu_login_flags(bool create, int vocation) { return create ? static_cast<uint8_t>(1 + 16 * vocation) : 0; }

const char* kestu_session_failure_hint(const kestu_netclient_stats& stats, bool development_key) {
  const bool unanswered = stats.state == KESTU_NET_FAILED && stats.packets_in == 0 && stats.message != nullptr &&
                          std::strcmp(stats.message, kestu_login_result_text(kNoAnswer)) == 0;
  if (!development_key || !unanswered) return nullptr;
  return "a server started with another --development-key does not answer: give the client the same text";
}

kestu_netclient* openSession(const char* host, uint16_t port, uint32_t room, const char* device,
                             const kestu_impairment* impairment, const char* name, bool create, int vocation,
                             int64_t now_ms) {
  // A server no list pins is trusted through a key that every development server shares: say so.
  if (kestu_server_key_is_development(host, port)) {
    std::printf("no key pinned for %s:%u: using the development key\n", host, static_cast<unsigned>(port));
    // Written when it happens, also when the output goes to a file.
    std::fflush(stdout);
  }
  kestu_netclient* client = kestu_netclient_create(host, port, room, kWorkers, kInputDelay, device);
  if (!client) return nullptr;
  if (name && *name)
    kestu_netclient_set_login(client, kLoginByName, kestu_login_flags(create, vocation), name, std::strlen(name));
  kestu_netclient_set_tcp(client, port, true, false);
  if (impairment) kestu_netclient_set_impairment(client, impairment, now_ms);
  return client;
}
