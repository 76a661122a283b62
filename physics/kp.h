// The kestu physics engine: the one header the game core, the tools and the
// tests include.
#pragma once

#include "physics/base.h"
#include "physics/byte_hash.h"
#include "physics/math_functions.h"
#include "physics/simd_width.h"
#include "physics/timer.h"
#include "physics/types.h"
#include "physics/collision.h"
#include "physics/manifold.h"
#include "physics/dynamic_tree.h"
#include "physics/id.h"
#include "physics/contact_api.h"
#include "physics/world_api.h"
#include "physics/events.h"
#include "physics/body_api.h"
#include "physics/shape_api.h"
#include "physics/world_query_api.h"
#include "physics/diagnostics_api.h"
#include "physics/sensor_api.h"
#include "physics/joint_api.h"
#include "physics/world_step.h"
