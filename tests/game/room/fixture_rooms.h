// Three room descriptions that between them hold every element the room
// builds: statics of every shape (climbable, rope-blocking and one-way ones),
// dynamics, doors on each side, ropes (one asking for more than 64 segments),
// every mechanism kind and relay operation, every zone kind, items, and
// bounds close enough that things fall out. The determinism harness, the
// room tests and the fuzz targets share them.
#pragma once

namespace fixture_rooms {

// Ground with open ends, a climbable wall, an "up" platform, two ropes over
// the spawn door, water, wind and a gravity well, and three items.
inline constexpr char kPlayground[] = R"({
  "kestu_room": 2,
  "name": "playground",
  "gravity": -10,
  "limits": {"players": 8, "bodies": 120},
  "spawn": [0, 1.5],
  "bounds": [-26, -8, 26, 30],
  "rules": {"spawn_budget": 3, "spawn_cooldown": 12, "spawn_size": 0.6},
  "statics": [
    {"shape": "box", "pos": [0, -1], "half": [20, 1]},
    {"shape": "box", "pos": [-12, 4], "half": [0.5, 4], "climbable": true},
    {"shape": "box", "pos": [6, 2.6], "half": [2, 0.15], "one_way": "up"},
    {"shape": "segment", "from": [10, 0], "to": [16, 2.5], "friction": 0.9},
    {"shape": "circle", "pos": [-6, 0.3], "radius": 0.8, "ropes_pass": true, "restitution": 0.4},
    {"shape": "box", "pos": [0, 7.2], "half": [5, 0.3], "angle": 0.05}
  ],
  "dynamics": [
    {"shape": "box", "pos": [-2, 0.5], "half": [0.4, 0.4]},
    {"shape": "box", "pos": [2, 0.5], "half": [0.4, 0.4], "angle": 0.3},
    {"shape": "box", "pos": [4, 0.5], "half": [0.35, 0.35], "friction": 0.2},
    {"shape": "circle", "pos": [-4, 0.5], "radius": 0.3, "restitution": 0.5},
    {"shape": "box", "pos": [8, 0.6], "half": [0.6, 0.6], "density": 3},
    {"shape": "box", "pos": [6, 4], "half": [0.3, 0.3], "gravity_scale": 0.5},
    {"shape": "circle", "pos": [14, 3], "radius": 0.4, "density": 0.5},
    {"shape": "box", "pos": [-9, 2], "half": [0.3, 0.5]}
  ],
  "doors": [
    {"id": 1, "pos": [0, 1.5], "half": [1.5, 1.5], "to": "machines", "door": 1, "side": "left"},
    {"id": 2, "pos": [18, 1.5], "half": [1, 1.5], "to": "caverns", "door": 1, "side": "right"},
    {"id": 3, "pos": [-16, 1.5], "half": [1, 1.5], "to": "caverns", "door": 2}
  ],
  "ropes": [
    {"pos": [-3, 6.5], "length": 4.5},
    {"pos": [3, 6.5], "length": 5, "segments": 6}
  ],
  "zones": [
    {"kind": "water", "pos": [14, 1], "half": [3, 2], "density": 1.2, "drag": 1.5},
    {"kind": "wind", "pos": [-8, 6], "half": [2, 4], "flow": [3, 1], "drag": 0.5},
    {"kind": "gravity", "pos": [-17, 6], "half": [2.5, 6], "gravity": [1, 4]}
  ],
  "items": [
    {"item": "sword", "pos": [1, 0.5]},
    {"item": "bow", "pos": [-1.2, 0.5]},
    {"item": "ring", "pos": [2.6, 0.5]}
  ]
}
)";

// Every mechanism kind and relay operation, wired so that players working
// the lever, the plate and the button set the others going.
inline constexpr char kMachines[] = R"({
  "kestu_room": 2,
  "name": "machines",
  "limits": {"players": 8, "bodies": 80},
  "spawn": [0, 1.5],
  "bounds": [-30, -8, 30, 30],
  "statics": [
    {"shape": "box", "pos": [0, -1], "half": [24, 1]},
    {"shape": "box", "pos": [-24.5, 6], "half": [0.5, 6], "climbable": true}
  ],
  "dynamics": [
    {"shape": "box", "pos": [-4, 0.5], "half": [0.3, 0.3]},
    {"shape": "box", "pos": [3, 0.5], "half": [0.4, 0.4]},
    {"shape": "circle", "pos": [-16, 1.2], "radius": 0.3},
    {"shape": "box", "pos": [14, 3], "half": [0.3, 0.3]},
    {"shape": "box", "pos": [-20, 1], "half": [0.3, 0.3]}
  ],
  "doors": [
    {"id": 1, "pos": [0, 1.5], "half": [1.2, 1.5], "to": "playground", "door": 1, "side": "right"}
  ],
  "mechanisms": [
    {"kind": "lever", "id": 1, "pos": [-2, 0.2], "half": [0.1, 0.6], "wait": 3},
    {"kind": "plate", "id": 2, "pos": [-4, 0.05], "half": [0.8, 0.05], "mass": 0.5},
    {"kind": "button", "id": 3, "pos": [2.5, 0.3], "half": [0.3, 0.3]},
    {"kind": "relay", "id": 4, "pos": [-10, 12], "op": "or", "inputs": [1, 2]},
    {"kind": "relay", "id": 5, "pos": [-8, 12], "op": "toggle", "inputs": [3]},
    {"kind": "relay", "id": 6, "pos": [-6, 12], "op": "timer", "inputs": [3], "wait": 2},
    {"kind": "relay", "id": 7, "pos": [-4, 12], "op": "sequence", "inputs": [1, 3], "wait": 4},
    {"kind": "relay", "id": 8, "pos": [-2, 12], "op": "counter", "inputs": [2], "count": 2, "wait": 1},
    {"kind": "relay", "id": 9, "pos": [0, 12], "op": "and", "inputs": [1, 3]},
    {"kind": "relay", "id": 10, "pos": [2, 12], "op": "not", "inputs": [5]},
    {"kind": "relay", "id": 11, "pos": [4, 12], "op": "hold", "inputs": [2], "wait": 1.5},
    {"kind": "platform", "pos": [0, 4], "half": [1.5, 0.15], "speed": 2, "path": [[0, 6.5], [4, 6.5]], "loop": true, "one_way": "up"},
    {"kind": "platform", "pos": [6, 1], "half": [1, 0.15], "speed": 3, "path": [[6, 4]], "wait": 1},
    {"kind": "platform", "pos": [-6, 2], "half": [1, 0.15], "speed": 2, "path": [[-6, 4], [-8, 4]], "step": true, "trigger": 3},
    {"kind": "motor", "pos": [8, 5], "radius": 0.8, "speed": 2, "density": 2},
    {"kind": "motor", "pos": [11, 5], "half": [1.2, 0.1], "speed": -3, "trigger": 4},
    {"kind": "gate", "pos": [10, 1], "half": [0.3, 1], "to": [10, 3.2], "speed": 2, "trigger": 4},
    {"kind": "trapdoor", "pos": [-13, 3], "half": [1.2, 0.15], "trigger": 5},
    {"kind": "trapdoor", "pos": [-10, 2], "half": [1, 0.1], "mass": 0.5, "wait": 1},
    {"kind": "counterweight", "pos": [14, 2], "half": [1, 0.15], "other": [17, 2], "travel": 1.5, "speed": 1, "trigger": 6},
    {"kind": "bouncer", "pos": [-16, 0.2], "half": [1, 0.2], "speed": 8},
    {"kind": "bouncer", "pos": [20, 0.2], "half": [1, 0.2], "speed": 12, "trigger": 9, "angle": 0.3},
    {"kind": "belt", "pos": [-20, 0.2], "half": [2, 0.2], "speed": 2, "trigger": 8},
    {"kind": "belt", "pos": [17, 0.2], "half": [2, 0.2], "speed": -1.5},
    {"kind": "button", "id": 12, "pos": [-18, 0.3], "half": [0.3, 0.3], "wait": 0.5},
    {"kind": "dispenser", "pos": [0, 10], "half": [0.3, 0.3], "count": 3, "wait": 1.5},
    {"kind": "dispenser", "pos": [4, 10], "radius": 0.25, "trigger": 7, "count": 2, "gravity_scale": 0.8},
    {"kind": "dispenser", "pos": [-4, 10], "half": [0.25, 0.25], "trigger": 10, "count": 1, "density": 2}
  ]
}
)";

// Tight bounds, a rope asking for 80 segments, a rope in water, one-way
// statics facing every way, a sideways gravity zone and strong wind.
inline constexpr char kCaverns[] = R"({
  "kestu_room": 2,
  "name": "caverns",
  "gravity": -9,
  "limits": {"players": 8, "bodies": 60},
  "spawn": [-2, 1.5],
  "bounds": [-18, -4, 18, 45],
  "player": {"jump_height": 2.5, "run_speed": 5, "coyote_ticks": 6},
  "rules": {"spawn_budget": 2, "spawn_cooldown": 20},
  "statics": [
    {"shape": "box", "pos": [0, -1], "half": [15, 1]},
    {"shape": "segment", "from": [-15, 0], "to": [-15, 12]},
    {"shape": "box", "pos": [4, 3], "half": [1.5, 0.1], "one_way": "down"},
    {"shape": "box", "pos": [-7, 2], "half": [0.1, 2], "one_way": "left"},
    {"shape": "box", "pos": [-4, 3.5], "half": [1.2, 0.12], "one_way": "right", "angle": 0.2},
    {"shape": "box", "pos": [8, 4], "half": [2, 0.12], "one_way": "up", "climbable": true},
    {"shape": "circle", "pos": [12, 6], "radius": 1, "climbable": true},
    {"shape": "box", "pos": [0, 44], "half": [6, 0.5]}
  ],
  "dynamics": [
    {"shape": "box", "pos": [-1, 0.4], "half": [0.3, 0.3]},
    {"shape": "box", "pos": [1, 0.4], "half": [0.3, 0.3], "gravity_scale": -0.2},
    {"shape": "circle", "pos": [6, 1], "radius": 0.25, "friction": 0.1},
    {"shape": "box", "pos": [10, 1], "half": [0.5, 0.25], "restitution": 0.8},
    {"shape": "circle", "pos": [-10, 1], "radius": 0.5, "density": 0.4}
  ],
  "doors": [
    {"id": 1, "pos": [-2, 1.5], "half": [1, 1.5], "to": "playground", "door": 2, "side": "left"},
    {"id": 2, "pos": [13, 1.5], "half": [1, 1.5], "to": "playground", "door": 3, "side": "back"}
  ],
  "ropes": [
    {"pos": [0, 43], "length": 40},
    {"pos": [-11, 8], "length": 6, "segments": 12}
  ],
  "mechanisms": [
    {"kind": "lever", "id": 1, "pos": [2, 0.2], "half": [0.1, 0.5]},
    {"kind": "relay", "id": 2, "pos": [6, 12], "op": "hold", "inputs": [1], "wait": 2},
    {"kind": "platform", "pos": [-4, 6], "half": [1, 0.15], "speed": 1.5, "path": [[-4, 9]], "trigger": 2, "one_way": "up"}
  ],
  "zones": [
    {"kind": "water", "pos": [-11, 3], "half": [3.5, 3], "flow": [0.5, 0]},
    {"kind": "gravity", "pos": [8, 8], "half": [3, 3], "gravity": [-6, -2]},
    {"kind": "wind", "pos": [0, 20], "half": [10, 15], "flow": [-4, 0], "drag": 1},
    {"kind": "gravity", "pos": [9, 8], "half": [1, 1], "gravity": [0, -30]}
  ],
  "items": [
    {"item": "shield", "pos": [-3, 0.5]},
    {"item": "staff", "pos": [3, 0.6]},
    {"item": "wand", "pos": [5, 0.5]}
  ]
}
)";

}  // namespace fixture_rooms
