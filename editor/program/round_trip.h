// The "--check-roundtrip DIR" report: every room of a world must load, be in
// the canonical text form, pass the mechanism link check, and bear the name of
// its file. One line per problem on standard error, the totals on standard
// output.
#pragma once

#include <string>

// Prints the report and returns the exit status: 0 clean, 1 with problems or
// when DIR is not a directory.
int edRoundTripCheck(const std::string& dir);
