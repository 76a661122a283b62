// The checks a plain setter's row names: none, valid (a valid float),
// nonNegative (a valid float >= 0), positive (a valid float > 0) or count (an
// int >= 0). Each returns from the setter on failure, logging the row's own
// check text and operation name: both are literals in the row, since they are
// part of the contract and must not change when code is renamed.
#pragma once

#define KP_FIELD_CHECK_none(value, check, operation) \
  do { \
  } while (0)
#define KP_FIELD_CHECK_valid(value, check, operation) \
  do { \
    if (kpCheckFails(kpIsValidFloat(value), check, operation)) return; \
  } while (0)
#define KP_FIELD_CHECK_nonNegative(value, check, operation) \
  do { \
    if (kpCheckFails(kpIsValidFloat(value) && (value) >= 0.0f, check, operation)) return; \
  } while (0)
#define KP_FIELD_CHECK_positive(value, check, operation) \
  do { \
    if (kpCheckFails(kpIsValidFloat(value) && (value) > 0.0f, check, operation)) return; \
  } while (0)
#define KP_FIELD_CHECK_count(value, check, operation) \
  do { \
    if (kpCheckFails((value) >= 0, check, operation)) return; \
  } while (0)
