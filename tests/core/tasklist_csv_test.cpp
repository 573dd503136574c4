/*
 * Gives parse_tasklist_csv the text of a process list and compares the rows, each an image name
 * and a process id kept as text. A line that is not quoted CSV still gives a row, and a blank line
 * gives none.
 */
#include "core/tasklist_csv.h"

#include <gtest/gtest.h>

using tervak::core::parse_tasklist_csv;
using tervak::core::TasklistRow;

namespace tervak::core {
// Stands in the namespace of TasklistRow so that comparing two vectors of rows inside GoogleTest
// finds it.
bool operator==(TasklistRow const& left, TasklistRow const& right)
{
    return left.image_name == right.image_name && left.process_id == right.process_id;
}
void PrintTo(TasklistRow const& row, std::ostream* out)
{
    *out << '{' << row.image_name << ", " << row.process_id << '}';
}
} // namespace tervak::core

TEST(TasklistCsv, reads_image_name_and_id_of_each_line)
{
    // Spaces outside the quotes are dropped and those inside are kept, as in " 17 ". The last line
    // needs no line break.
    auto const rows
        = parse_tasklist_csv("\"Tervak-Win64-Shipping.exe\",\"4242\",\"Console\",\"1\",\"1,234,567 K\"\r\n"
                             "\r\n"
                             "  \"tervak.EXE\" , \" 17 \" ,\"Console\"\n"
                             "\"\"quoted\"\",\"9\"");
    EXPECT_EQ(rows,
        (std::vector<TasklistRow> {
            { "Tervak-Win64-Shipping.exe", "4242" }, { "tervak.EXE", " 17 " }, { "quoted", "9" } }));
}

TEST(TasklistCsv, the_no_match_message_and_broken_bytes_give_rows_that_match_nothing)
{
    EXPECT_EQ(parse_tasklist_csv("INFO: No tasks are running which match the specified criteria.\r\n"),
        (std::vector<TasklistRow> {
            { "INFO: No tasks are running which match the specified criteria.", "" } }));
    // The byte FF is not UTF-8 and becomes U+FFFD, written EF BF BD.
    EXPECT_EQ(parse_tasklist_csv("\"Ter\xffvak.exe\",\"5\"\n"),
        (std::vector<TasklistRow> { { "Ter\xef\xbf\xbdvak.exe", "5" } }));
    EXPECT_TRUE(parse_tasklist_csv("").empty());
    EXPECT_TRUE(parse_tasklist_csv(" \r\n\t\n").empty());
}
