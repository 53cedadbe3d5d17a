/*
 * Tests how ReadLastFile and SaveLastFile keep the last opened file name and the open dialog's
 * filter index in QSettings. Reading must use only the user's own settings file for the
 * application. SetUp points the native user-scope and system-scope settings paths at two fresh
 * temporary directories, so no test sees values left by another test or by the machine. Stray
 * values written where QSettings fallbacks would look show that they are ignored. A stored file
 * without a usable filter index resets the filter to 3, while nothing stored leaves the dialog's
 * filter as it was.
 */
#include <QSettings>
#include <QTemporaryDir>

#include "input/data_reader.h"
#include "input/last_file.h"
#include "input_fixture.h"

namespace {

// Every test gets its own settings directories, the user's and the system's.
class LastFileTest : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    ASSERT_TRUE(settingsDir.isValid());
    ASSERT_TRUE(systemDir.isValid());
    // QSettings::setPath only affects QSettings objects built after the call, so it must come
    // before any test body opens settings.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, systemDir.path());
  }
  // Values left where only fallbacks would find them: the organisation-wide
  // file of the user and the system's files.
  void WriteStrayValues() {
    // Writes files with only an organisation name in both scopes. A QSettings with fallbacks
    // enabled would read these after the application's own file.
    for (auto scope : {QSettings::UserScope, QSettings::SystemScope}) {
      QSettings organisation(QSettings::NativeFormat, scope, "Rendalyx");
      organisation.setValue("Last_File", "/stray/organisation.csv");
      organisation.setValue("FilterIndex", 1);
    }
    // The application's file in the system scope is the other fallback for the user's file, so it
    // gets its own values. The values 1 and 2 differ from the expected 3 and 4, so a leak would
    // show.
    QSettings system(QSettings::NativeFormat, QSettings::SystemScope, "Rendalyx", "file");
    system.setValue("Last_File", "/stray/system.csv");
    system.setValue("FilterIndex", 2);
  }
  QTemporaryDir settingsDir;
  QTemporaryDir systemDir;
};

TEST_F(LastFileTest, NothingStoredKeepsTheDialogFilter) {
  // Not the default 3, so that a reset to 3 shows.
  for (int preset : {1, 4}) {
    Reader.OpenFilterIndex = preset;
    std::string name = "x";
    // The preset "x" is overwritten with an empty name, which shows that ReadLastFile writes the
    // name even when nothing is stored.
    ReadLastFile(name);
    EXPECT_EQ(name, "");
    EXPECT_EQ(Reader.OpenFilterIndex, preset);
  }
}

TEST_F(LastFileTest, OnlyTheUsersOwnValuesAreRead) {
  WriteStrayValues();
  Reader.OpenFilterIndex = 4;
  std::string name = "x";
  ReadLastFile(name);
  EXPECT_EQ(name, "") << "nothing of the user's own";
  EXPECT_EQ(Reader.OpenFilterIndex, 4);

  // A stored file without a filter: the default, not a fallback's value.
  {
    QSettings settings("Rendalyx", "file");
    settings.setValue("Last_File", "/mine.xlsx");
  }
  ReadLastFile(name);
  EXPECT_EQ(name, "/mine.xlsx");
  // The stray files hold 1 and 2, so getting 3 here proves that no fallback supplied the missing
  // FilterIndex.
  EXPECT_EQ(Reader.OpenFilterIndex, 3);
}

TEST_F(LastFileTest, SavedValuesReadBack) {
  Model.LastFileName = "/data/dir ü/measurements.csv";
  Reader.OpenFilterIndex = 1;
  SaveLastFile();
  // Clears the in-memory reader state, so the values checked below can only have come back from
  // storage.
  ResetDataReaderState();
  std::string name;
  ReadLastFile(name);
  EXPECT_EQ(name, "/data/dir ü/measurements.csv");
  EXPECT_EQ(Reader.OpenFilterIndex, 1);
  EXPECT_EQ(Reader.DataSetFilterIndex, 1) << "the CSV saves follow the stored style until a file is opened";
}

TEST_F(LastFileTest, FilterIndexIsTakenAsStoredOrDefaultsToXlsx) {
  struct Case {
    QVariant stored;  // invalid: missing
    int expected;
  } cases[] = {{QVariant(), 3}, {QVariant(0), 0}, {QVariant(7), 7}, {QVariant("abc"), 3}, {QVariant(2), 2}};
  for (const Case &c : cases) {
    {
      QSettings settings("Rendalyx", "file");
      // clear() drops the previous case's FilterIndex. Without it, the "missing" case would read
      // the last case's value.
      settings.clear();
      settings.setValue("Last_File", "/some/file.xlsx");
      if (c.stored.isValid()) settings.setValue("FilterIndex", c.stored);
    }
    Reader.OpenFilterIndex = 1;
    std::string name;
    ReadLastFile(name);
    EXPECT_EQ(name, "/some/file.xlsx");
    EXPECT_EQ(Reader.OpenFilterIndex, c.expected) << c.stored.toString().toStdString();
  }
}

TEST_F(LastFileTest, AFileValueOfAnotherKindReadsAsNoFile) {
  {
    QSettings settings("Rendalyx", "file");
    // A string list is not a single file name, so the name reads as empty. The filter stored
    // beside it is still applied.
    settings.setValue("Last_File", QStringList{"a", "b"});
    settings.setValue("FilterIndex", 2);
  }
  std::string name = "x";
  ReadLastFile(name);
  EXPECT_EQ(name, "");
  EXPECT_EQ(Reader.OpenFilterIndex, 2);
}

}  // namespace
