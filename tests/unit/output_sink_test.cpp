/*
 * Text sent to an OutputSink reaches every attached form: here one form records (text, tone) runs
 * and the other collects plain text. LabelValue and TableRow pad to the widths they are given. A
 * positive width pads on the right, a negative width aligns right, and text longer than its cell
 * is printed whole. The global Output, fed through Print, PrintColoured and Emit, reaches both an
 * attached recorder and standard output.
 */
#include "common/output_sink.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using cw::Tone;

// Records the text layout as (text, tone) runs, so the colours can be checked too.
class Runs : public cw::TextForm {
 public:
  // One pair per Write call, in order, so an index counts the pieces the sink wrote.
  std::vector<std::pair<std::string, Tone>> runs;

 protected:
  void Write(std::string_view text, Tone tone) override { runs.emplace_back(std::string(text), tone); }
};

TEST(OutputSink, TextLayoutOfEachItemWithItsColours) {
  cw::OutputSink sink;
  Runs runs;
  cw::PlainTextRecorder plain;
  sink.Attach(runs);
  sink.Attach(plain);
  sink.Heading("Stats on host");
  // The label "    Leap second:" has 16 characters, so width 19 adds three spaces before the
  // value.
  sink.LabelValue("    Leap second:", "No leap second pending", Tone::Good, 19);
  sink.LabelValue("Role: ", "Master");
  sink.TableRow({{"10.0.0.1", 16}, {"+12", -5, Tone::Warning}, {" ms"}});
  sink.TableRow({{"a name longer than its cell", 4}});
  sink.PrintfIn(Tone::Error, "Error %u\n", 5u);
  sink.Printf("%d%%", 50);

  EXPECT_EQ(plain.text(),
            "Stats on host\n"
            "    Leap second:   No leap second pending\n"
            "Role: Master\n"
            "10.0.0.1          +12 ms\n"
            "a name longer than its cell\n"
            "Error 5\n"
            "50%");
  using Run = std::pair<std::string, Tone>;
  // The padding stays in the same run as its cell's text, as the Warning run "  +12" shows, so the
  // tone covers the spaces as well.
  EXPECT_EQ(runs.runs[0], (Run{"Stats on host", Tone::Heading}));
  EXPECT_EQ(runs.runs[1], (Run{"\n", Tone::Normal}));
  EXPECT_EQ(runs.runs[3], (Run{"No leap second pending", Tone::Good}));
  EXPECT_EQ(runs.runs[9], (Run{"  +12", Tone::Warning}));
}

TEST(OutputSink, PrintAndPrintColouredReachEveryAttachedForm) {
  cw::PlainTextRecorder file;
  cw::Output().Attach(file);
  testing::internal::CaptureStdout();
  cw::Print("plain %s\n", "line");
  cw::PrintColoured(os::kColourError, "red %d\n", 1);
  cw::ColouredText report;
  report.Add("Status: ");
  report.Add(os::kColourGood, "Okay\n");
  cw::Output().Emit(report);
  // Flushing before GetCapturedStdout brings buffered console text inside the capture.
  cw::FlushOutput();
  std::string console = testing::internal::GetCapturedStdout();
  cw::Output().Detach(file);
  // After Detach, this line reaches the console but not file.text().
  cw::Print("after detaching\n");

  EXPECT_EQ(file.text(), "plain line\nred 1\nStatus: Okay\n");
  // Standard output is no terminal here, so the console shows the same text without colours.
  EXPECT_EQ(console, file.text());
}

}  // namespace
