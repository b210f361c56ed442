// Small modules written on the fly, with a known order list and tempo map, for tests of
// the player's position rules.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TestCell {
  int Pattern, Row, Channel;
  std::uint8_t Effect, Parameter;
};

struct TestModule {
  std::vector<std::uint8_t> Orders;  // pattern numbers of the positions played
  int Patterns = 1;
  std::vector<TestCell> Cells;  // effects; every other cell stays empty
};

// The module as a file: 31-sample layout with the tag "8CHN", one short sample that
// plays on channel 1 at row 0 of every pattern.
std::vector<std::uint8_t> BuildTestModule(const TestModule& module);

// Writes the module into a fresh file in a temporary folder of the test program's own,
// removed when the program ends; returns its path.
std::string WriteTestModule(const TestModule& module);
