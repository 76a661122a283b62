// The kestu game core: the one header the programs, the transport and the
// tests include.
#pragma once

#include "physics/kp.h"

#include "game/determinism.h"
#include "game/encoding.h"
#include "game/json.h"
#include "game/number_text.h"
#include "game/record.h"
#include "game/roomdef.h"
#include "game/sort.h"
#include "game/tick_log.h"
#include "game/version.h"
