// The progress line of file work: on a terminal one line rewritten in place with rising
// percentages and ended by one line break, a message of the core on a line of its own;
// nothing at all where stderr is a pipe, so scripts read what they always read, nor for
// short work.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "FileProgressLine.h"
#include "MessageRecorder.h"
#include "files/ProjectFile.h"
#include "tools/ToolProcess.h"

namespace sa::test {
namespace {

using cli::TFileProgressLine;

// What a stream received so far.
std::string Written(std::FILE* file) {
  // Flushing before the rewind is required when a stream changes from writing to reading; the
  // position before it is the number of bytes written.
  std::fflush(file);
  const long size = std::ftell(file);
  std::string text(static_cast<std::size_t>(size), '\0');
  std::rewind(file);
  const std::size_t read = std::fread(text.data(), 1, text.size(), file);
  text.resize(read);
  // Back to the end, so that text written after this call is appended and a later call measures
  // the full length again.
  std::fseek(file, 0, SEEK_END);
  return text;
}

// Row i has x = i, y = 1 and weight 1. A badRow replaces the last row, so a reader going through
// them in order has most of its work behind it when it fails.
std::string RowsProject(const TTempDir& dir, int rows, const std::string& badRow = "") {
  std::string text = "[Data]\r\nVars=x\r\nnRows=" + std::to_string(rows) + "\r\nnCols=1\r\n";
  for (int i = 0; i < rows; ++i) {
    text += "Row" + std::to_string(i) + "=" +
            (i == rows - 1 && !badRow.empty() ? badRow : std::to_string(i) + "\t1\t1") + "\r\n";
  }
  return dir.Write("rows.sa", text);
}

TEST(FileProgressLine, OnATerminalOneLineOfRisingPercentagesEndedByOneLineBreak) {
  TTempDir dir;
  const std::string path = RowsProject(dir, 50000);
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  {
    // A delay of 0 lets the line appear with the first report. The block ends the line's life
    // before the stream is read, so what its destructor writes is counted too.
    TFileProgressLine line("Reading rows.sa", true, out, std::chrono::milliseconds(0));
    TProjectIndexes indexes;
    ASSERT_NE(ReadProjectFile(path, indexes, line.Progress()), nullptr);
  }
  const std::string text = Written(out);
  std::fclose(out);
  ASSERT_EQ(text.rfind("\rReading rows.sa: 0%", 0), 0u) << text;
  // The first line break is the last character, so there is exactly one.
  EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
  int last = -1;
  // Each rewrite starts with a carriage return. The number is read up to its percent sign:
  // "\rReading rows.sa: 42%" gives 42. Starting from -1 lets the first 0 pass, and a percentage
  // written twice fails.
  for (std::size_t at = text.find('\r'); at != std::string::npos; at = text.find('\r', at + 1)) {
    const int percent = std::stoi(text.substr(at + std::string("\rReading rows.sa: ").size()));
    EXPECT_GT(percent, last) << text;
    EXPECT_LE(percent, 100);
    last = percent;
  }
  // A line that stayed at 0% would pass the loop; this demands that it moved on.
  EXPECT_GT(last, 50) << text;
}

TEST(FileProgressLine, AMessageOfTheCoreStartsOnALineOfItsOwn) {
  TTempDir dir;
  const std::string path = RowsProject(dir, 50000, "no number");
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  std::string writtenAtMessage;
  // Takes a copy of the stream at the moment the message arrives, before recording it, since the
  // final text alone could not show which came first. The function must be set before the read,
  // because calling an empty one throws.
  struct TSink : TMessageRecorder {
    std::function<void()> seen;
    void Exception(const std::string& text) override {
      seen();
      TMessageRecorder::Exception(text);
    }
  } sink;
  sink.seen = [&] { writtenAtMessage = Written(out); };
  {
    TFileProgressLine line("Reading rows.sa", true, out, std::chrono::milliseconds(0));
    TProjectIndexes indexes;
    EXPECT_EQ(ReadProjectFile(path, indexes, line.Progress()), nullptr);
  }
  EXPECT_EQ(sink.Texts(), std::vector<std::string>{"Invalid Data."});
  ASSERT_FALSE(writtenAtMessage.empty());
  // The progress line was already ended when the message came.
  EXPECT_EQ(writtenAtMessage.back(), '\n');
  // Nothing is added afterwards, so the line's end of life brings no second line break.
  EXPECT_EQ(Written(out), writtenAtMessage);
  std::fclose(out);
}

TEST(FileProgressLine, NothingWhenDisabledOrInAPipe) {
  TTempDir dir;
  const std::string path = RowsProject(dir, 50000);
  struct TQuietCase {
    const char* name;
    bool enabled;
    std::chrono::milliseconds delay;  // work shorter than this shows nothing
  };
  // The first case is switched off although its delay has passed; the second is switched on, but
  // the read ends long before the hour is over.
  for (const TQuietCase& c : {TQuietCase{"disabled", false, std::chrono::milliseconds(0)},
                              TQuietCase{"shorter than the delay", true, std::chrono::hours(1)}}) {
    SCOPED_TRACE(c.name);
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    {
      TFileProgressLine line("Reading rows.sa", c.enabled, out, c.delay);
      TProjectIndexes indexes;
      ASSERT_NE(ReadProjectFile(path, indexes, line.Progress()), nullptr);
    }
    EXPECT_EQ(Written(out), "");
    std::fclose(out);
  }

  // RunTool without a terminal gives the tool a pipe for standard error. Convert is run as well as
  // check because it also writes a file.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"check", path},
        std::vector<std::string>{"convert", path, dir.File("rows.txt")}}) {
    const TToolResult r = RunTool(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
  }
}

}  // namespace
}  // namespace sa::test
