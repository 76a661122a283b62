// The kestu game core: the one header the programs, the transport and the
// tests include.
#pragma once

#include "physics/kp.h"

// ---- Foundations: determinism, encoding, records, tick log, JSON, numbers ----
#include "game/foundation/clock.h"
#include "game/foundation/determinism.h"
#include "game/foundation/encoding.h"
#include "game/foundation/hist.h"
#include "game/foundation/json.h"
#include "game/foundation/number_text.h"
#include "game/foundation/option_number.h"
#include "game/foundation/record.h"
#include "game/foundation/sort.h"
#include "game/foundation/tick_log.h"
#include "game/foundation/version.h"

// ---- Formats: room descriptions, world descriptions, room saves ----
#include "game/description/roomdesc.h"
#include "game/formats/roomdesc_accept.h"
#include "game/description/roomdesc_links.h"
#include "game/formats/roomdesc_read.h"
#include "game/formats/roomdesc_write.h"
#include "game/formats/save_format.h"
#include "game/formats/world_format.h"

// ---- Rules ----
#include "game/rules/rules.h"

// ---- Rooms and what moves in them ----
#include "game/character/carry.h"
#include "game/character/character.h"
#include "game/character/rope.h"
#include "game/mechanism/mechanism.h"
#include "game/room/room.h"
#include "game/foundation/roomdef.h"
#include "game/scene/scene.h"
#include "game/scene/sizes.h"
#include "game/zone/oneway.h"
#include "game/zone/zone.h"
