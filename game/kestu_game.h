// The kestu game core: the one header the programs, the transport and the
// tests include.
#pragma once

#include "physics/kp.h"
#include "game/rules.h"
#include "game/roomdesc.h"
