// Tick logs for tests: a seeded run of a room, recorded the way the game
// server writes its logs, with the room tool's bench bots as the players.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TicklogSpec {
  std::string scene;  // a test scene's name, used when text is empty
  int32_t count = 0;  // the scene's bodies
  std::string text;   // a room description
  std::string save;   // a room save for the description, or empty
  uint64_t seed = 1;  // the room's
  int32_t box_limit = 0;
  int32_t player_limit = 0;
  int32_t players = 0;  // bench bots that join from the first tick
  uint64_t bot_seed = 1;
  int32_t ticks = 600;
  // A checkpoint for every tick that is a multiple of this (0: none), written
  // when the room has reached that tick, before its record.
  int32_t checkpoint_every = 30;
  int32_t workers = 1;
};

// The log's bytes; empty, with the reason in *error, when the room does not
// build or a step fails.
std::vector<uint8_t> WriteTicklog(const TicklogSpec& spec, std::string* error);
