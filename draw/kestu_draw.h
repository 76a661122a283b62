// The kestu world drawing: the one header the client and the editor include.
// It draws rooms and their entities under a camera through the renderer
// adapter; it owns nothing and keeps no state between calls.
#pragma once

// ---- Renderer adapter: interface, SDL2 backend, font ----
#include "draw/sdl/font.h"
#include "draw/sdl/renderer.h"
#include "draw/sdl/sdl_renderer.h"

// ---- Camera, colours and shapes ----
#include "draw/camera.h"
#include "draw/palette.h"
#include "draw/shapes.h"

// ---- Rooms: descriptions, entities, aim and impacts ----
#include "draw/aim.h"
#include "draw/entity.h"
#include "draw/body_shapes.h"
#include "draw/impact.h"
#include "draw/room_description.h"
