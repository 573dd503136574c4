#pragma once

#include "base/result.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <variant>

// One document of a reading table: the record it reads as, or the reader's exact text.
template<class Record>
struct ReadCase {
    char const* name;
    std::string document;
    std::variant<Record, std::string> expected;

    friend void PrintTo(ReadCase const& c, std::ostream* out) { *out << c.name; }
};

template<class Record>
void expect_read_result(tervak::Result<Record> const& result, ReadCase<Record> const& c)
{
    if (auto const* record = std::get_if<Record>(&c.expected)) {
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_EQ(*result, *record);
    } else {
        ASSERT_FALSE(result.has_value()) << c.document;
        EXPECT_EQ(result.error(), std::get<std::string>(c.expected)) << c.document;
    }
}
