#pragma once
// Reading and writing records the way the routes do, from JSON written in the test.

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "json/reader.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"

namespace pelmora::record_json {

// The argument route: the shell has parsed the page's text into a value tree.
template <class T>
AppResult<T> from_argument(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value.ok()) << "test JSON does not parse: " << text;
  if (!value.ok()) return std::move(value).error();
  return json::read_value<T>(*value);
}

// The JSON text route.
template <class T>
AppResult<T> from_text(std::string_view text) {
  return json::read_text<T>(text);
}

// The canonical text of the record's JSON value (keys sorted).
template <class T>
std::string value_text(const T& record) {
  return json::write_text(json::to_value(record));
}

enum class Route { Argument, Text, Both };

// One input and what it must give: the record written back as compact JSON text, or none
// when the reader must reject the input.
struct ReadCase {
  const char* name;
  std::string json;
  std::optional<std::string> written;
};

template <class T>
void expect_reads(std::span<const ReadCase> cases, Route route = Route::Both) {
  for (const ReadCase& c : cases) {
    for (Route each : {Route::Argument, Route::Text}) {
      if (route != Route::Both && route != each) continue;
      SCOPED_TRACE(std::string(c.name) + (each == Route::Argument ? " (argument)" : " (text)"));
      auto read = each == Route::Argument ? from_argument<T>(c.json) : from_text<T>(c.json);
      if (!c.written) {
        EXPECT_FALSE(read.ok()) << "read: " << (read.ok() ? json::write_text(*read) : "");
        continue;
      }
      ASSERT_TRUE(read.ok()) << read.error().message;
      EXPECT_EQ(json::write_text(*read), *c.written);
    }
  }
}

}  // namespace pelmora::record_json
