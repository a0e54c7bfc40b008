#include "common/json_form.h"

#include <gtest/gtest.h>

#include <string>

#include "common/shown_times.h"
#include "common/time_stamp.h"

namespace {

using cw::Tone;

TEST(JsonForm, ShownValuesAreTyped) {
  struct Case {
    const char* shown;
    const char* json;
  } cases[] = {
      {"2", R"j({"value":2,"text":"2"})j"},
      {"-1234 ms", R"j({"value":-1234,"unit":"ms","text":"-1234 ms"})j"},
      {"60000 (milliseconds)", R"j({"value":60000,"unit":"milliseconds","text":"60000 (milliseconds)"})j"},
      {"+0.250", R"j({"value":0.25,"text":"+0.250"})j"},
      {"2764800, 10.38 per second", R"j({"value":2764800,"text":"2764800, 10.38 per second"})j"},
      {"18446744073709551615", R"j({"value":18446744073709551615,"text":"18446744073709551615"})j"},
      // Not numbers: identifiers, addresses, versions, sentences, more than 64 bits.
      {"0012", R"j({"value":"0012"})j"},
      {"10.0.0.1", R"j({"value":"10.0.0.1"})j"},
      {"5.2.b.20240101", R"j({"value":"5.2.b.20240101"})j"},
      {"1234-ABCD", R"j({"value":"1234-ABCD"})j"},
      {"3456 checks, 2 errors", R"j({"value":"3456 checks, 2 errors"})j"},
      {"12 hits, 0.50 per second", R"j({"value":"12 hits, 0.50 per second"})j"},
      {"18446744073709551616", R"j({"value":"18446744073709551616"})j"},
      {"-", R"j({"value":"-"})j"},
      {"", R"j({"value":""})j"},
  };
  for (const Case& c : cases) EXPECT_EQ(cw::TypedValueJson(c.shown), c.json) << c.shown;
}

TEST(JsonForm, DatesTheReportPrintedBecomeInstants) {
  cw::KeepShownTimes(true);
  const uint64_t instant = 133485408001230000ull;  // 2024-01-01 00:00:00.123 UTC
  const std::string utc = cw::DateTimeText(instant, false);
  EXPECT_EQ(cw::TypedValueJson(utc),
            R"j({"value":"2024-01-01T00:00:00.123Z","text":")j" + utc + R"j("})j");
  // The same layout never printed for an instant stays text.
  EXPECT_EQ(cw::TypedValueJson("2024-01-01 00:00:01.000 UTC"), R"j({"value":"2024-01-01 00:00:01.000 UTC"})j");
  cw::KeepShownTimes(false);
  EXPECT_EQ(cw::TypedValueJson(utc), R"j({"value":")j" + utc + R"j("})j");
}

TEST(JsonForm, SectionsItemsDiagnosticsAndStatus) {
  cw::OutputSink sink;
  cw::JsonForm form;
  sink.Attach(form);
  sink.Text("before any heading\n");
  sink.Heading("Stats on host");
  sink.Text("\nStats on host\n");
  sink.Text("Serial Number:", Tone::Normal);
  sink.Text("       1234-ABCD\r\n", Tone::Good);
  sink.Text("Last Delta:\t-4.000 milliseconds\n");
  sink.Text("http://host:80/path is no label\n");
  sink.Text("Title line\nSecond title line\n", Tone::Heading);
  sink.LabelValue("    Leap second:", "No leap second pending", Tone::Good, 19);
  sink.TableRow({{"  "}, {"+0.042", -8}, {"  "}, {"node (bcast)"}});
  sink.Diagnostic("Argument \"x\" not understood\n\n");
  sink.Text("unfinished line");

  EXPECT_EQ(form.Document(87, "Invalid parameter", "why\nit failed"),
            R"j({
  "program": "Chronwell Check",
  "version": "5.2.b.20240101",
  "sections": [
    {
      "heading": null,
      "items": [
        {
          "text": "before any heading"
        }
      ]
    },
    {
      "heading": "Stats on host",
      "items": [
        {
          "text": "Stats on host"
        },
        {
          "label": "Serial Number",
          "value": "1234-ABCD"
        },
        {
          "label": "Last Delta",
          "value": -4.0,
          "unit": "milliseconds",
          "text": "-4.000 milliseconds"
        },
        {
          "text": "http://host:80/path is no label"
        }
      ]
    },
    {
      "heading": "Title line",
      "items": [
        {
          "text": "Second title line"
        },
        {
          "label": "Leap second",
          "value": "No leap second pending"
        },
        {
          "cells": [
            0.042,
            "node (bcast)"
          ]
        },
        {
          "text": "unfinished line"
        }
      ]
    }
  ],
  "diagnostics": [
    "Argument \"x\" not understood"
  ],
  "status": 87,
  "statusText": "Invalid parameter",
  "explanation": "why\nit failed"
}
)j");
}

TEST(JsonForm, TextThatIsNotUtf8StillMakesADocument) {
  cw::JsonForm form;
  form.Text("Name: caf\xe9\n", Tone::Normal);
  const std::string doc = form.Document(0, "No error", "");
  EXPECT_NE(doc.find("caf\xef\xbf\xbd"), std::string::npos) << doc;  // U+FFFD
  EXPECT_EQ(doc.find("explanation"), std::string::npos);
}

}  // namespace
