// Internal to the room description reader: the reader's state and checks
// (the typed JSON reader, game/foundation/json_reader.h) and the checks of its
// own that the document, the element sections and the mechanism rules share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/description/roomdesc.h"
#include "game/foundation/json_reader.h"

namespace roomdesc_reader {

// A required member that is missing is reported at the element (`at`); an
// optional member passes null there and is simply left as it is.
struct Reader : kestu_json_reader {
  // A one-way direction's name, 1 to 4; anything else gives `wrong` at the value.
  bool one_way(const kestu_json_value* object, const char* key, uint8_t* out, const char* wrong);

  bool read_document(kestu_roomdesc* desc);
  bool read_mechanism(kestu_mech_desc* mech, const kestu_json_value* element);
};

}  // namespace roomdesc_reader
