// The mechanism rules of the room description reader: which of the 26
// mechanism keys each kind takes, which it needs, and the ranges and
// agreements its values must keep. The steps run in a fixed order and the
// first failing one is reported, so their order is part of the format.
#include <cstdint>

#include "game/formats/roomdesc_kind_groups.h"
#include "game/formats/roomdesc_reader.h"

namespace {

using roomdesc_reader::Reader;

using namespace roomdesc_kinds;

// The phases of one mechanism, in the order the format fixes. Each returns
// false after recording its problem.
struct MechReader {
  // The reader that records problems, the slot being filled and the mechanism's JSON object; every
  // phase reads e and writes m.
  Reader& r;
  kestu_mech_desc* m;
  const kestu_json_value* e;

  // has tests only presence; fail reports at the whole mechanism object.
  bool has(const char* key) const { return r.member(e, key) != nullptr; }
  bool fail(const char* message) { return r.fail(message, e); }

  // On a name match in kMechKinds, kestu_mech_desc_default resets the whole slot to that kind's
  // defaults, which is why this runs before any other key is read into m.
  bool kind() {
    const kestu_json_value* v = r.member(e, "kind");
    for (const kestu_name_entry& k : kMechKinds)
      if (kestu_json_string_is(v, k.name)) {
        kestu_mech_desc_default(m, k.value);
        return true;
      }
    return fail(
        "kind must be platform, motor, lever, plate, gate, trapdoor, counterweight, bouncer, belt, button, relay or "
        "dispenser");
  }

  // A relay has no body, so half and radius are refused. A name matching no entry of kRelayOps
  // leaves op as the kind's defaults set it, refused when that is 0. The input count is checked
  // against KESTU_MAX_RELAY_INPUTS before any input is stored.
  bool relay_body() {
    if (has("half") || has("radius")) return fail("a relay has no body: no half or radius");
    const kestu_json_value* op = r.member(e, "op");
    for (const kestu_name_entry& o : kRelayOps)
      if (kestu_json_string_is(op, o.name)) {
        m->op = static_cast<uint8_t>(o.value);
        break;
      }
    if (m->op == 0) return fail("a relay's op is and, or, not, toggle, timer, hold, sequence or counter");
    const kestu_json_value* inputs = r.member(e, "inputs");
    if (!inputs || inputs->kind != KESTU_JSON_ARRAY || inputs->child_count < 1)
      return fail("a relay needs inputs: [ID, ...], the signals it reads");
    if (inputs->child_count > KESTU_MAX_RELAY_INPUTS) return r.fail("too many inputs (8 at most)", inputs);
    for (const kestu_json_value* in = kestu_json_first(r.doc, inputs); in; in = kestu_json_next(r.doc, in)) {
      int64_t signal = 0;
      // Each input must be an integer in 1..UINT32_MAX, so the cast to uint32_t is exact; 0 or
      // 4294967296 is refused at that input.
      if (!kestu_json_i64(in, &signal) || signal < 1 || signal > int64_t{UINT32_MAX})
        return r.fail("an input is a signal id (1 or more)", in);
      m->inputs[m->input_count++] = static_cast<uint32_t>(signal);
    }
    if (m->op == KESTU_RELAY_SEQUENCE && m->input_count < 2) return fail("a sequence needs at least two inputs");
    return true;
  }

  // Other kinds take half unless radius is given, and only motors and dispensers may give radius,
  // which makes the shape a circle with the radius in half.x. The positivity check reads half.y
  // only for a box, so a circle's half.y is not tested.
  bool body() {
    const int k = m->kind;
    if (k == KESTU_MECH_RELAY) return relay_body();
    const kestu_json_value* radius = r.member(e, "radius");
    if (!radius) {
      if (!r.pair(e, "half", &m->half, e)) return false;
    } else if (k != KESTU_MECH_MOTOR && k != KESTU_MECH_DISPENSER) {
      return fail("only a motor or a dispenser may be a circle: half, not radius");
    } else {
      m->shape = KESTU_SHAPE_CIRCLE;
      if (!kestu_json_f32(radius, &m->half.x)) return r.fail("radius", radius);
    }
    if (!(m->half.x > 0.0f) || (m->shape == KESTU_SHAPE_BOX && !(m->half.y > 0.0f)))
      return fail("half or radius must be positive");
    // op and inputs are refused only after the body, so a non-relay with both a bad half and an op
    // reports the half.
    if (has("op") || has("inputs")) return fail("op and inputs belong to relays");
    return true;
  }

  // Reads every shared number whatever the kind; whether the kind may have the key is checked
  // later in foreign_keys, so a malformed value is reported before a key the kind does not take.
  bool values() {
    // Only the presence of speed is required here, for kinds in needsSpeed; its sign is judged in
    // kind_values.
    if (const kestu_json_value* speed = r.member(e, "speed")) {
      if (!kestu_json_f32(speed, &m->speed)) return r.fail("speed", speed);
    } else if (needsSpeed(m->kind)) {
      return fail("speed");
    }
    if (!r.number(e, "friction", &m->friction, nullptr) || !r.number(e, "density", &m->density, nullptr) ||
        !r.number(e, "torque", &m->torque, nullptr) || !r.number(e, "angle", &m->angle, nullptr) ||
        !r.number(e, "mass", &m->mass, nullptr) || !r.number(e, "travel", &m->travel, nullptr) ||
        !r.number(e, "gravity_scale", &m->gravity_scale, nullptr) ||
        !r.text(e, "note", m->note, sizeof m->note, nullptr))
      return false;
    int64_t count = m->count;
    if (!r.integer(e, "count", 1, 255, &count)) return false;
    m->count = static_cast<int32_t>(count);
    // Seconds become ticks at 60 per second, rounded by adding a half and truncating: 1.5 s gives
    // 90.5, stored as 90; 0.005 s gives 0.8, stored as 0; 1000 s gives 60000. An absent wait
    // leaves m->wait as the kind's defaults set it.
    if (const kestu_json_value* wait = r.member(e, "wait")) {
      float seconds = 0.0f;
      if (!kestu_json_f32(wait, &seconds)) return r.fail("wait", wait);
      if (!(seconds >= 0.0f && seconds <= 1000.0f)) return fail("wait (seconds, 0..1000)");
      // Rounded to the nearest tick in single precision, as every peer does.
      // NOLINTNEXTLINE(bugprone-incorrect-roundings): the format rounds by adding a half and truncating
      m->wait = static_cast<int32_t>(seconds * 60.0f + 0.5f);
    }
    return true;
  }

  // Non-platforms only refuse path, loop and step. A platform needs 1 to KESTU_MAX_PATH waypoints,
  // each an array of exactly two numbers, appended to path_x and path_y in order.
  bool path() {
    if (m->kind != KESTU_MECH_PLATFORM) {
      if (has("path") || has("loop") || has("step")) return fail("path, loop and step belong to platforms");
      return true;
    }
    const kestu_json_value* path = r.member(e, "path");
    if (!path || path->kind != KESTU_JSON_ARRAY || path->child_count < 1)
      return fail("a platform needs a path of at least one [X, Y]");
    if (path->child_count > KESTU_MAX_PATH) return r.fail("too many waypoints", path);
    for (const kestu_json_value* w = kestu_json_first(r.doc, path); w; w = kestu_json_next(r.doc, w)) {
      const kestu_json_value* x = kestu_json_first(r.doc, w);
      float px = 0.0f, py = 0.0f;
      if (w->kind != KESTU_JSON_ARRAY || w->child_count != 2 || !kestu_json_f32(x, &px) ||
          !kestu_json_f32(kestu_json_next(r.doc, x), &py))
        return r.fail("a waypoint is [X, Y]", w);
      m->path_x[m->path_count] = px;
      m->path_y[m->path_count] = py;
      ++m->path_count;
    }
    if (!r.boolean(e, "loop", &m->loop, "loop must be true or false") ||
        !r.boolean(e, "step", &m->step, "step must be true or false"))
      return false;
    // trigger was read in read_mechanism before the phases, so it is known here.
    if (m->step && m->trigger == 0) return fail("a stepping platform needs a trigger: it moves on its rising edge");
    if (m->step && has("wait")) return fail("a stepping platform waits for its trigger, not for a time");
    return true;
  }

  // Refuses keys the kind does not take, in a fixed order, so the first mismatch listed is the one
  // reported. ropes_pass and one_way are read only once their kind is accepted, and a counter
  // relay may give count because op was set in relay_body.
  bool foreign_keys() {
    const int k = m->kind;
    if (has("wait") && !takesWait(k))
      return fail("wait belongs to platforms, plates, trapdoors, levers, buttons, relays and dispensers");
    if (has("torque") && !takesTorque(k)) return fail("torque belongs to motors, levers and trapdoors");
    if (has("density") && !takesDensity(k)) return fail("density belongs to motors, levers, trapdoors and dispensers");
    if (k == KESTU_MECH_RELAY && has("friction")) return fail("a relay has no surface");
    if (const kestu_json_value* v = r.member(e, "ropes_pass")) {
      if (!kestu_mech_has_body(k)) return r.fail("ropes_pass belongs to mechanisms with a body", v);
      if (!r.boolean(e, "ropes_pass", &m->ropes_pass, "ropes_pass must be true or false")) return false;
    }
    if (has("one_way")) {
      if (k != KESTU_MECH_PLATFORM) return fail("one_way belongs to platforms (and to statics)");
      if (!r.one_way(e, "one_way", &m->one_way, "one_way must be \"up\", \"down\", \"left\" or \"right\""))
        return false;
    }
    if (has("gravity_scale") && k != KESTU_MECH_DISPENSER)
      return fail("gravity_scale belongs to dispensers (and to dynamics)");
    if (has("count") && k != KESTU_MECH_DISPENSER && !(k == KESTU_MECH_RELAY && m->op == KESTU_RELAY_COUNTER))
      return fail("count belongs to dispensers and counter relays");
    if (has("angle") && !takesAngle(k)) return fail("angle belongs to levers, trapdoors, bouncers, belts and buttons");
    if (has("mass") && !takesMass(k)) return fail("mass belongs to plates and trapdoors");
    // Gate and counterweight each need their own point key and every other kind refuses it; the
    // values are read in kind_values.
    if (k == KESTU_MECH_GATE && !has("to")) return fail("a gate needs \"to\": [X, Y], where it stands open");
    if (k != KESTU_MECH_GATE && has("to")) return fail("to belongs to gates");
    if (k == KESTU_MECH_COUNTERWEIGHT && !has("other"))
      return fail("a counterweight needs \"other\": [X, Y], the second platform");
    if (k != KESTU_MECH_COUNTERWEIGHT && has("other")) return fail("other belongs to counterweights");
    if (has("travel") && k != KESTU_MECH_COUNTERWEIGHT) return fail("travel belongs to counterweights");
    return true;
  }

  // A counterweight's other point goes into m->to, the field a gate uses for its open position,
  // and its travel may be negative but not 0.
  bool kind_values() {
    const int k = m->kind;
    if (k == KESTU_MECH_GATE && !r.pair(e, "to", &m->to, e)) return false;
    if (k == KESTU_MECH_COUNTERWEIGHT) {
      if (!r.pair(e, "other", &m->to, e)) return false;
      if (m->travel == 0.0f) return fail("a counterweight needs a travel (metres, not 0)");
    }
    // Among speed kinds a motor may have any speed, a belt any but 0, and the rest must be
    // positive. Levers and trapdoors are not speed kinds but still need a positive speed and an
    // angle strictly between 0.05 and 3 radians.
    if (needsSpeed(k) && !(m->speed > 0.0f)) {
      if (k == KESTU_MECH_BELT && m->speed == 0.0f) return fail("a belt needs a speed (m/s, + to the right, not 0)");
      if (k != KESTU_MECH_MOTOR && k != KESTU_MECH_BELT) return fail("speed must be positive");
    }
    if (k == KESTU_MECH_LEVER || k == KESTU_MECH_TRAPDOOR) {
      if (!(m->speed > 0.0f)) return fail("speed must be positive");
      if (!(m->angle > 0.05f && m->angle < 3.0f)) return fail("angle (radians, 0.05..3)");
    }
    // Strict bounds of 3.2 radians either way, a little beyond pi.
    if (isKind(k, {KESTU_MECH_BOUNCER, KESTU_MECH_BELT, KESTU_MECH_BUTTON}) && !(m->angle > -3.2f && m->angle < 3.2f))
      return fail("angle (radians)");
    return true;
  }

  // Emitters need an id and no trigger, gates and counterweights need a trigger, and a dispenser
  // may not have an id. A trapdoor needs a mass or a trigger, and either will do.
  bool forces_and_signals() {
    const int k = m->kind;
    if (takesTorque(k) && !(m->torque > 0.0f)) return fail("torque must be positive");
    if (k == KESTU_MECH_TRAPDOOR) {
      if (!(m->half.x > m->half.y)) return fail("a trapdoor's flap is longer than thick (half[0] > half[1])");
      if (m->mass < 0.0f) return fail("mass must not be negative");
      if (m->mass == 0.0f && m->trigger == 0) return fail("a trapdoor needs a mass or a trigger");
    }
    if (k == KESTU_MECH_PLATE && !(m->mass > 0.0f)) return fail("a plate needs a positive mass");
    if (emitsSignal(k)) {
      if (m->id == 0) return fail("a lever, plate, button or relay needs an id: its signal");
      if (m->trigger != 0) return fail("a lever, plate, button or relay has no trigger (a relay reads its inputs)");
    }
    if ((k == KESTU_MECH_GATE || k == KESTU_MECH_COUNTERWEIGHT) && m->trigger == 0)
      return fail("a gate or counterweight needs a trigger");
    if (k == KESTU_MECH_DISPENSER) {
      if (m->id != 0) return fail("a dispenser has no id: it emits no signal");
      if (!(m->density > 0.0f)) return fail("density must be positive");
      if (!(m->gravity_scale >= -10.0f && m->gravity_scale <= 10.0f)) return fail("gravity_scale (-10..10)");
    }
    if (k == KESTU_MECH_RELAY) {
      // wait is already in ticks here, so a timer or hold whose seconds round to 0, such as 0.005
      // s, is refused.
      if ((m->op == KESTU_RELAY_TIMER || m->op == KESTU_RELAY_HOLD) && m->wait < 1)
        return fail("a timer or hold relay needs a wait (seconds)");
      // Ops at or below toggle in the enumeration's order refuse wait; the key's presence is
      // tested, so even an explicit wait of 0 is refused.
      if (m->op <= KESTU_RELAY_TOGGLE && has("wait"))
        return fail("wait belongs to timer, hold, sequence and counter relays");
    }
    // Only half.x is bounded, the first half value or a circle's radius; half.y is not.
    if (sizeLimited(k) && m->half.x > 10.0f) return fail("half or radius beyond 10 m");
    return true;
  }
};

}  // namespace

// The key set is checked before the kind, so an unknown key outranks a bad kind. kind() must come
// first because its defaults overwrite the slot; id, trigger and pos follow, then the phases in
// the format's order, each relying on what earlier ones stored, such as trigger and op.
bool roomdesc_reader::Reader::read_mechanism(kestu_mech_desc* mech, const kestu_json_value* element) {
  if (element->kind != KESTU_JSON_OBJECT) return fail("a mechanism must be an object", element);
  if (!known_keys(element, roomdesc::kMechKeys)) return false;
  MechReader mr{*this, mech, element};
  // The kind's defaults replace whatever the slot held before.
  if (!mr.kind()) return false;
  if (!id(element, "id", &mech->id, nullptr) || !id(element, "trigger", &mech->trigger, nullptr) ||
      !pair(element, "pos", &mech->pos, element))
    return false;
  return mr.body() && mr.values() && mr.path() && mr.foreign_keys() && mr.kind_values() && mr.forces_and_signals();
}
