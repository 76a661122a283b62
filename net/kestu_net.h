// The kestu network transport: the one header the client, the load bot and
// the tests include.
#pragma once

#include "game/kestu_game.h"

#include "net/client_timing.h"
#include "net/clock.h"
#include "net/directory.h"
#include "net/keys.h"
#include "net/messages.h"
#include "net/netclient.h"
#include "net/packet.h"
#include "net/recpack.h"
#include "net/relay_frame.h"
#include "net/secure.h"
#include "net/udp.h"
