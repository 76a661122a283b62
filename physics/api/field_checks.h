// The checks a plain setter's row names, each with its contract message as
// the literal the hand-written setters used: none, valid (a valid float) or
// nonNegative (a valid float >= 0), positive (a valid float > 0) or count
// (an int >= 0). Each returns from the setter on failure.
#pragma once

#define KP_FIELD_CHECK_none(value, function) \
  do { \
  } while (0)
#define KP_FIELD_CHECK_valid(value, function) \
  do { \
    if (kpCheckFails(kpIsValidFloat(value), "kpIsValidFloat( " #value " )", function)) return; \
  } while (0)
#define KP_FIELD_CHECK_nonNegative(value, function) \
  do { \
    if (kpCheckFails(kpIsValidFloat(value) && (value) >= 0.0f, "kpIsValidFloat( " #value " ) && " #value " >= 0.0f", \
                     function)) \
      return; \
  } while (0)
#define KP_FIELD_CHECK_positive(value, function) \
  do { \
    if (kpCheckFails(kpIsValidFloat(value) && (value) > 0.0f, "kpIsValidFloat( " #value " ) && " #value " > 0.0f", \
                     function)) \
      return; \
  } while (0)
#define KP_FIELD_CHECK_count(value, function) \
  do { \
    if (kpCheckFails((value) >= 0, #value " >= 0", function)) return; \
  } while (0)
