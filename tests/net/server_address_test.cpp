// A server's address as the client's --connect and the load bot's --gateway
// read it: brackets around IPv6, the port after the last colon, and every
// text that names no server refused with what is wrong.
#include "net/server_address.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ServerAddress, HostAndPortOrWhatIsWrong) {
  struct Case {
    std::string text;
    std::string host;
    uint16_t port;
    const char* wrong;  // null: taken
  };
  const Case cases[] = {
      {"example.net", "example.net", 5019, nullptr},
      {"example.net:6000", "example.net", 6000, nullptr},
      {"[::1]", "::1", 5019, nullptr},
      {"[::1]:65535", "::1", 65535, nullptr},
      // Without brackets the last colon starts the port.
      {"::1", ":", 1, nullptr},
      {"[::1", "", 0, "an IPv6 address needs its closing bracket, as in [::1]:5019"},
      {"[::1]5019", "", 0, "only :PORT may follow the closing bracket"},
      {"[::1]:", "", 0, "the port must be a number from 1 to 65535"},
      {"h:0", "", 0, "the port must be a number from 1 to 65535"},
      {"h:65536", "", 0, "the port must be a number from 1 to 65535"},
      {"h:5019x", "", 0, "the port must be a number from 1 to 65535"},
      {":5019", "", 0, "names no host"},
      {"[]:5019", "", 0, "names no host"},
      // The first 255 bytes are the address: the rest never reaches a lookup.
      {std::string(300, 'a'), std::string(255, 'a'), 5019, nullptr},
  };
  for (const Case& c : cases) {
    char host[256] = "untouched";
    uint16_t port = 7;
    const char* wrong = kestu_server_address_split(c.text.c_str(), host, sizeof host, &port);
    if (c.wrong) {
      EXPECT_STREQ(wrong, c.wrong) << c.text;
      EXPECT_STREQ(host, "untouched") << c.text;
      EXPECT_EQ(port, 7) << c.text;
    } else {
      EXPECT_EQ(wrong, nullptr) << c.text;
      EXPECT_EQ(host, c.host) << c.text;
      EXPECT_EQ(port, c.port) << c.text;
    }
  }
}

}  // namespace
