// Every setting of the setting table through both project formats: a value of its own
// comes back from each format that keeps it, under the key the table names, and a format
// that does not keep it gives its default. A setting whose field, key or section drifts
// from another's shows up here as a value that came back wrong.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "data/Data.h"
#include "data/SettingTable.h"
#include "files/FileFixtures.h"
#include "files/FileSaIo.h"
#include "files/PlainText.h"

namespace sa {
namespace {

using test::ReadBytes;
using test::TTempFolder;

// A table of three rows (the least plain text reads) and, for every setting with a single
// value, a value its test accepts, other than its default and than every other setting's,
// and which plain text's six digits keep exactly.
TData TableWithOwnValues() {
  const double candidates[] = {0.375, 0.125,    0.625,  0.875, 0.0625, 0.1875, 0.0005, 0.00025,
                               0.000125, 0.0002, -2, -3, -4, 3, 5, 7, 250, 40, 12};
  TData table(3, 1);
  for (int i = 0; i < 3; ++i) {
    table.Rows[i].X = {1.0 * i};
    table.Rows[i].Y = 2.0 * i + 1.0;
  }
  table.Formula = "a*x+b";
  table.VarNames = {"x"};
  table.Ti = {1, 2.5};
  table.nTi = 2;
  table.HasTiArray = true;
  std::set<double> used;
  for (const TSettingRow& row : SettingTable) {
    if (row.TableField == nullptr) continue;
    const double* value = std::find_if(std::begin(candidates), std::end(candidates), [&](double v) {
      return row.Accepts(v) && v != row.Default && used.count(v) == 0;
    });
    EXPECT_NE(value, std::end(candidates)) << "no value of its own for " << row.Name;
    if (value == std::end(candidates)) continue;
    used.insert(*value);
    table.*row.TableField = *value;
  }
  return table;
}

TEST(SettingsRoundTrip, AProjectFileKeepsEverySettingUnderItsOwnKey) {
  const TTempFolder folder;
  const std::string path = folder.File("settings.sa");
  const TData written = TableWithOwnValues();
  TFileSimAnnIo(path).WriteProject(written, 0, 0, 0);
  const std::string text = ReadBytes(path);
  int loss = 0, method = 0, schedule = 0;
  const std::unique_ptr<TData> read = TFileSimAnnIo(path).ReadProject(loss, method, schedule);
  ASSERT_TRUE(read);
  for (const TSettingRow& row : SettingTable) {
    if (row.TableField == nullptr) continue;
    EXPECT_EQ((*read).*row.TableField, written.*row.TableField) << row.Name;
    const std::size_t section = text.find("[" + std::string(row.SaSection) + "]");
    const std::size_t key = text.find("\r\n" + std::string(row.Name) + "=", section);
    ASSERT_NE(section, std::string::npos) << row.Name;
    EXPECT_EQ(key, text.find("\r\n" + std::string(row.Name) + "=")) << row.Name << " in its section";
    EXPECT_LT(key, text.find("\r\n[", section + 1)) << row.Name << " in its section";
  }
  // A second save of what was read writes the same bytes.
  const std::string again = folder.File("again.sa");
  TFileSimAnnIo(again).WriteProject(*read, 0, 0, 0);
  EXPECT_EQ(ReadBytes(again), text);
}

TEST(SettingsRoundTrip, PlainTextKeepsTheSettingsItHasPlacesForAndDefaultsTheRest) {
  const TTempFolder folder;
  const std::string path = folder.File("settings.txt");
  TData written = TableWithOwnValues();
  SavePlainTextProject(written, path);
  const std::unique_ptr<TData> read = LoadPlainTextProject(path);
  ASSERT_TRUE(read);
  for (const TSettingRow& row : SettingTable) {
    if (row.TableField == nullptr) continue;
    const double expected =
        row.PlainText == TPlainTextPlace::NotKept ? row.Default : written.*row.TableField;
    EXPECT_EQ((*read).*row.TableField, expected) << row.Name;
  }
  const std::string again = folder.File("again.txt");
  SavePlainTextProject(*read, again);
  EXPECT_EQ(ReadBytes(again), ReadBytes(path));
}

}  // namespace
}  // namespace sa
