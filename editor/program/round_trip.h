// The "--check-roundtrip DIR" report: every room of a world must load, be in
// the canonical text form, pass the mechanism link check, and bear the name of
// its file. One line per problem on standard error, after the program's name,
// the totals on standard output.
#pragma once

#include <string>

// Prints the report and returns the exit status: 0 clean, 1 with problems,
// when DIR cannot be read as a folder ("kestu_editor: cannot read DIR:
// REASON") or holds no room ("kestu_editor: DIR: no *.room files"; no totals
// then).
int edRoundTripCheck(const std::string& dir);
