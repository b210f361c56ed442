// The credits screen: eight rows of 80 columns, each ended by a line break, with the logo,
// the emblem and the words in their columns.
#include "show/credits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A row as one string per column (each UTF-8 character whole).
std::vector<std::string> Columns(const std::string& row) {
  std::vector<std::string> columns;
  for (const char c : row) {
    if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) {
      columns.back() += c;
    } else {
      columns.emplace_back(1, c);
    }
  }
  return columns;
}

std::vector<std::string> Rows(const std::string& text) {
  std::vector<std::string> rows;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    rows.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "text after the last line break";
  return rows;
}

// First and last columns (from 1) in [from, to] holding anything but a space.
std::pair<int, int> Span(const std::vector<std::string>& columns, int from, int to) {
  int first = 0, last = 0;
  for (int c = from; c <= to; ++c) {
    if (columns[c - 1] == " ") continue;
    if (!first) first = c;
    last = c;
  }
  return {first, last};
}

bool OnlyOf(const std::vector<std::string>& columns, int from, int to, const std::string& set) {
  for (int c = from; c <= to; ++c) {
    if (columns[c - 1] != " " && set.find(columns[c - 1]) == std::string::npos) return false;
  }
  return true;
}

std::string Text(const std::vector<std::string>& columns, int from) {
  std::string text;
  for (std::size_t c = from - 1; c < columns.size(); ++c) text += columns[c];
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

TEST(Credits, RowsAndColumns) {
  const std::vector<std::string> rows = Rows(CreditsText());
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows[6], "");  // row 7
  for (int r : {0, 1, 2, 3, 4, 5, 7}) EXPECT_EQ(Columns(rows[r]).size(), 80u) << "row " << r + 1;
  EXPECT_EQ(rows[5], std::string(80, ' '));
  EXPECT_EQ(Text(Columns(rows[7]), 1),
            "Special thanks go to Merrent for generously offering his GUS while testing");

  const std::string logoSet = "┌─┐└┘│/\\<", emblemSet = "▄▀▐■";
  struct Row {
    int LogoFirst, LogoLast, EmblemFirst, EmblemLast, TextColumn;
    const char* TextStart;
  } expected[] = {
      {1, 32, 39, 42, 47, "Creds: Tavrik (Yep, solo project)"},
      {1, 31, 37, 41, 0, ""},
      {4, 30, 39, 40, 45, "Greets: "},
      {4, 31, 38, 39, 44, ""},
      {4, 32, 37, 38, 43, "+ all cool people at Lumora 95.."},
  };
  for (int r = 0; r < 5; ++r) {
    SCOPED_TRACE(testing::Message() << "row " << r + 1);
    const auto columns = Columns(rows[r]);
    ASSERT_EQ(columns.size(), 80u);
    const Row& e = expected[r];
    const int textColumn = e.TextColumn ? e.TextColumn : 81;
    // Nothing between the logo, the emblem and the text but spaces.
    EXPECT_EQ(Span(columns, 1, e.EmblemFirst - 1), std::make_pair(e.LogoFirst, e.LogoLast));
    EXPECT_EQ(Span(columns, e.LogoLast + 1, textColumn - 1),
              std::make_pair(e.EmblemFirst, e.EmblemLast));
    EXPECT_TRUE(OnlyOf(columns, 1, e.LogoLast, logoSet));
    EXPECT_TRUE(OnlyOf(columns, e.EmblemFirst, e.EmblemLast, emblemSet));
    if (e.TextColumn) {
      EXPECT_TRUE(Text(columns, e.TextColumn).starts_with(e.TextStart));
      EXPECT_NE(columns[e.TextColumn - 1], " ");
    }
  }
  // The greetings list runs on from row 3 to row 4.
  EXPECT_GT(Text(Columns(rows[2]), 45).size(), std::string("Greets: ").size());
}

}  // namespace
