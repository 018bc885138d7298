// Inputs the fuzz targets found, kept as cases of the normal suite: each opened, saved and
// opened again, must give back the document it gave the first time.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "FileFixtures.h"
#include "MessageRecorder.h"
#include "data/Data.h"
#include "files/ProjectFile.h"

namespace sa {
namespace {

using test::TTempFolder;
using test::WriteBytes;

constexpr double kInf = std::numeric_limits<double>::infinity();

struct TCase {
  const char* name;
  const char* file;
  std::string text;
  std::vector<std::vector<double>> rows;  // X..., Y, W as the first opening gives them
};

// A number text beyond the double range reads as an infinity. Saved as "INF" or "inf" (no
// number character), such a row read back with its columns shifted, or not at all.
TEST(FuzzRegressions, InfiniteRowValuesSurviveASave) {
  const TCase cases[] = {
      {".sa rows",
       "inf.sa",
       "[Data]\r\nnRows=2\r\nnCols=1\r\nRow0=1e999\t-1e999\t1\r\nRow1=2\t3\t1E400\r\n",
       {{kInf, -kInf, 1}, {2, 3, kInf}}},
      {"plain text rows",
       "inf.txt",
       "Data=\r\n1e999\t2\t1\r\n3\t-1e999\t1\r\n5\t6\t1e999\r\n",
       {{kInf, 2, 1}, {3, -kInf, 1}, {5, 6, kInf}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::TMessageRecorder messages;
    const TTempFolder folder;
    const std::string path = folder.File(c.file);
    WriteBytes(path, c.text);
    TProjectIndexes indexes;
    std::unique_ptr<TData> table = ReadProjectFile(path, indexes);
    ASSERT_TRUE(table);
    for (int round = 0; round < 2; ++round) {
      ASSERT_EQ(table->RowCount, static_cast<int>(c.rows.size())) << "round " << round;
      ASSERT_EQ(table->VarCount, 1) << "round " << round;
      for (std::size_t i = 0; i < c.rows.size(); ++i) {
        const TDataRec& row = table->Rows[i];
        EXPECT_EQ((std::vector<double>{row.X[0], row.Y, row.W}), c.rows[i])
            << "round " << round << ", row " << i;
      }
      const std::string copy = folder.File(std::string("copy") + std::to_string(round) + c.file);
      WriteProjectFile(*table, copy, indexes);
      table = ReadProjectFile(copy, indexes);
      ASSERT_TRUE(table) << "a saved file does not open: "
                         << (messages.entries.empty() ? "" : messages.entries.back().text);
    }
  }
}

}  // namespace
}  // namespace sa
