// The pure pieces behind the file-fetching commands: CRC-32, the node keystream, the file-name
// whitelist, the history-reply split, the node-item reply and the streamed log text.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "common/peer_text.h"
#include "common/safe_file_name.h"
#include "cw2/history_stream.h"
#include "cw2/node_item.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Appends v as four little-endian bytes, low byte first. Every hand-built header below is laid out
// this way.
void PutU32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// 0xCBF43926 is the standard CRC-32 check value for "123456789". Feeding the same bytes as 4 and
// then 5 through Update must give the same value, which shows the running state carries across
// calls. The empty input must give 0.
TEST(Crc32, CheckValueAndPiecesAgree) {
  const std::string text = "123456789";
  Bytes bytes(text.begin(), text.end());
  EXPECT_EQ(cw::Crc32Of(bytes), 0xCBF43926u);
  cw::Crc32 pieces;
  pieces.Update({bytes.data(), 4});
  pieces.Update({bytes.data() + 4, 5});
  EXPECT_EQ(pieces.value(), 0xCBF43926u);
  EXPECT_EQ(cw::Crc32Of({}), 0u);
}

// The expected first key and the eight keystream bytes fix the exact sequence, so any change to
// Start or to the generator fails here. Applying the stream to zeros leaves the raw keystream
// bytes in the buffer.
TEST(NodeKeystream, KnownSequenceAndSelfInverse) {
  const uint32_t k0 = cw::NodeKeystream::Start(0x1234ABCD, 0xE53DEBAC, 1, 0x0BADF00D);
  EXPECT_EQ(k0, 0xFCA4B06Du);
  Bytes zeros(8, 0);
  cw::NodeKeystream(k0).Apply(zeros.data(), zeros.size());
  EXPECT_EQ(zeros, (Bytes{0x5c, 0x39, 0x3c, 0xea, 0x22, 0x61, 0x0b, 0x52}));
  // Applied in pieces it is the same sequence; applied twice it restores the data.
  Bytes data(300);
  // i * 7 stored in a byte wraps at 256, which gives 300 varied bytes to scramble.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  Bytes whole = data, split = data;
  cw::NodeKeystream(k0).Apply(whole.data(), whole.size());
  cw::NodeKeystream pieces(k0);
  pieces.Apply(split.data(), 100);
  // The second Apply on the same object continues from byte 100. A 100 + 200 split must therefore
  // equal one 300-byte call, which proves the object keeps its position between calls.
  pieces.Apply(split.data() + 100, 200);
  EXPECT_EQ(whole, split);
  cw::NodeKeystream(k0).Apply(whole.data(), whole.size());
  EXPECT_EQ(whole, data);
}

// According to these cases, ':', '%', '/', '\\' and tab each become '_'. Each byte of a multi-byte
// UTF-8 character becomes its own '_', so "café" (two bytes for é) ends in two underscores. Only a
// leading dot is replaced, so ".." becomes "_." and inner dots survive. The empty name becomes
// "_". CON, nul.cw and com1 gain a leading '_' whatever their case or extension, while COM0 and
// console are left alone.
TEST(SafeFileName, OnlyOneHarmlessComponent) {
  const std::map<std::string, std::string> cases = {
      {"host", "host"},
      {"::1", "__1"},
      {"fe80::1%eth0", "fe80__1_eth0"},
      {"../x", "_._x"},
      {"..", "_."},
      {".hidden", "_hidden"},
      {"a/b\\c", "a_b_c"},
      {"C:\\Windows", "C__Windows"},
      {"node.example.com-Settings.zip", "node.example.com-Settings.zip"},
      {"", "_"},
      {"tab\there", "tab_here"},
      {"caf\xc3\xa9", "caf__"},
      {"CON", "_CON"},
      {"nul.cw", "_nul.cw"},
      {"com1", "_com1"},
      {"COM0", "COM0"},
      {"console", "console"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(cw::SafeFileName(in), want) << in;
}

// Records what reaches the sink, segment by segment.
struct Recorder : cw::HistorySegmentSink {
  // Begin adds one (type, bytes) entry per segment, and Data appends to the newest entry. The test
  // can therefore compare each segment's type and whole content after any split of the input.
  std::vector<std::pair<uint32_t, Bytes>> segments;
  // Begin expects no segment to be open, and End clears this flag. A Begin without a matching End
  // fails the test, and `open` left true after the stream shows a segment that was never closed.
  bool open = false;
  // A nonzero value makes Data refuse with that status, to test how the stream handles a failing
  // sink.
  uint32_t failOnData = 0;
  uint32_t Begin(uint32_t type, uint64_t) override {
    EXPECT_FALSE(open);
    segments.push_back({type, {}});
    open = true;
    return 0;
  }
  uint32_t Data(std::span<const uint8_t> d) override {
    if (failOnData) return failOnData;
    segments.back().second.insert(segments.back().second.end(), d.begin(), d.end());
    return 0;
  }
  uint32_t End() override {
    open = false;
    return 0;
  }
};

// Writes one segment header as five little-endian words: signature, a zero word, data size, type
// and code. The data follows. A size other than UINT32_MAX overrides the real length, so a test
// can claim more bytes than follow.
void Segment(Bytes& out, uint32_t type, const Bytes& data, uint32_t code = 0, uint32_t signature = cw::kHistorySignature,
             uint32_t size = UINT32_MAX) {
  PutU32(out, signature);
  PutU32(out, 0);
  PutU32(out, size == UINT32_MAX ? static_cast<uint32_t>(data.size()) : size);
  PutU32(out, type);
  PutU32(out, code);
  out.insert(out.end(), data.begin(), data.end());
}

// Feeds the reply in pieces of `step` bytes; the status of the first refusal or of Finish.
uint32_t Feed(cw::HistoryStream& s, const Bytes& reply, size_t step) {
  // Pieces are `step` bytes long, with a shorter last piece; for example, 150 bytes at step 20
  // make seven 20-byte writes and one 10-byte write. Finish is called only when every Write
  // returned 0.
  for (size_t at = 0; at < reply.size(); at += step) {
    size_t n = std::min(step, reply.size() - at);
    if (uint32_t st = s.Write(reply.data() + at, n)) return st;
  }
  return s.Finish();
}

// Seven segments go in and five reach the sink, but only entries 1 to 4 are pinned. The same reply
// is fed one byte at a time, in 7- and 20-byte pieces and whole, so a header split across writes
// must be put back together the same way every time.
TEST(HistoryStream, SplitsSegmentsWhateverThePieces) {
  Bytes drift(40, 0xD1), index(20, 0x1D), ptp(60, 0x9E);
  Bytes reply;
  Segment(reply, cw::kSegmentError, {9, 9});  // success report with data: skipped
  Segment(reply, cw::kSegmentDrift, Bytes(20, 0x01));
  Segment(reply, cw::kSegmentEphemeral, Bytes(33, 0xEE));
  Segment(reply, cw::kSegmentDrift, drift);  // a later segment of a type replaces the earlier
  Segment(reply, cw::kSegmentDriftIndex, index);
  Segment(reply, cw::kSegmentPtpDrift, ptp);
  Segment(reply, cw::kSegmentDrift, {}, 0, cw::kHistorySignature);
  for (size_t step : {size_t{1}, size_t{7}, size_t{20}, reply.size()}) {
    Recorder r;
    cw::HistoryStream s(r);
    ASSERT_EQ(Feed(s, reply, step), 0u) << step;
    ASSERT_EQ(r.segments.size(), 5u);
    // These pairs show kSegmentDrift arriving as type 1, kSegmentDriftIndex as 4 and
    // kSegmentPtpDrift as 8.
    EXPECT_EQ(r.segments[1], (std::pair<uint32_t, Bytes>{1, drift}));
    EXPECT_EQ(r.segments[2], (std::pair<uint32_t, Bytes>{4, index}));
    EXPECT_EQ(r.segments[3], (std::pair<uint32_t, Bytes>{8, ptp}));
    // Even a segment with no data still opens and closes an entry at the sink.
    EXPECT_EQ(r.segments[4], (std::pair<uint32_t, Bytes>{1, Bytes{}}));
    EXPECT_FALSE(r.open);
    // received() must count every byte written, including the skipped segment and all headers.
    EXPECT_EQ(s.received(), reply.size());
  }
}

// Each damaged reply is fed in 3-byte pieces and must end with its own status and fault kind,
// never with 0.
TEST(HistoryStream, DamagedRepliesAreFaultsNotEndings) {
  struct Case {
    const char* name;
    Bytes reply;
    uint32_t status;
    cw::HistoryFault fault;
  };
  std::vector<Case> cases;
  {
    Bytes b;
    Segment(b, 1, Bytes(20, 1), 0, 0xDAD0DAD1);
    cases.push_back({"signature", b, 605, cw::HistoryFault::Signature});
  }
  {
    Bytes b;
    Segment(b, 1, Bytes(20, 1));
    // A code-0 segment with the nonzero code 4306 makes that code the result, even though a
    // well-formed segment follows it.
    Segment(b, 0, {}, 4306);
    Segment(b, 4, Bytes(20, 1));
    cases.push_back({"error segment", b, 4306, cw::HistoryFault::ErrorSegment});
  }
  {
    Bytes b;
    Segment(b, 7, {});
    cases.push_back({"type 7", b, 2, cw::HistoryFault::UnknownType});
  }
  {
    Bytes b;
    Segment(b, 1, Bytes(20, 1));
    // The 11 extra bytes are too few to form a header, so the leftover counts as Truncated rather
    // than as a clean end.
    b.resize(b.size() + 11, 0xD0);  // a header cut short
    cases.push_back({"partial header", b, 605, cw::HistoryFault::Truncated});
  }
  {
    Bytes b;
    // The header claims 21 bytes but only 20 follow, so the stream ends inside the data.
    Segment(b, 1, Bytes(20, 1), 0, cw::kHistorySignature, 21);
    cases.push_back({"oversize", b, 605, cw::HistoryFault::Truncated});
  }
  {
    Bytes b;
    // A claim far larger than the 64 bytes present must still come out as Truncated with 605.
    Segment(b, 1, Bytes(64, 1), 0, cw::kHistorySignature, 0xFFFFFFF0);
    cases.push_back({"0xFFFFFFF0", b, 605, cw::HistoryFault::Truncated});
  }
  for (const Case& c : cases) {
    Recorder r;
    cw::HistoryStream s(r);
    EXPECT_EQ(Feed(s, c.reply, 3), c.status) << c.name;
    EXPECT_EQ(s.fault(), c.fault) << c.name;
  }
}

// The reply is a 20-byte header plus 100 data bytes. With a cap of 64, the stream must stop with
// 223 and TooLarge, and received() must never pass the cap.
TEST(HistoryStream, CapAndSinkFailuresEndTheTransfer) {
  Bytes reply;
  Segment(reply, 1, Bytes(100, 1));
  Recorder r;
  cw::HistoryStream capped(r, 64);
  EXPECT_EQ(Feed(capped, reply, 16), 223u);
  EXPECT_EQ(capped.fault(), cw::HistoryFault::TooLarge);
  EXPECT_LE(capped.received(), 64u);

  Recorder failing;
  failing.failOnData = 112;
  cw::HistoryStream s(failing);
  // Recorder's Begin returns 0 and only Data fails, so the sink's status 112 becomes the result
  // with an Output fault. Later writes keep returning it.
  EXPECT_EQ(Feed(s, reply, 50), 112u);
  EXPECT_EQ(s.fault(), cw::HistoryFault::Output);
  EXPECT_EQ(s.Write(reply.data(), 1), 112u);  // stays failed

  // A short reply keeps its bytes for the 4-byte refusal.
  Recorder none;
  // Four bytes are too few for a segment header, so Write accepts them with 0 and keeps them in
  // head(). The caller can then read the refusal status, here 5.
  cw::HistoryStream shortReply(none);
  const uint8_t refusal[4] = {5, 0, 0, 0};
  EXPECT_EQ(shortReply.Write(refusal, 4), 0u);
  EXPECT_EQ(shortReply.head().size(), 4u);
  EXPECT_EQ(shortReply.head()[0], 5);
}

// Gathers everything NodeItemReply passes on, so the test can compare it with the plain bytes.
struct Collected : cw::NodeItemOutput {
  Bytes data;
  uint32_t Data(std::span<const uint8_t> d) override {
    data.insert(data.end(), d.begin(), d.end());
    return 0;
  }
};

// Builds a reply as four little-endian words: status, selector, size (or a false claim) and the
// CRC-32 of the plain bytes. The plain bytes follow, scrambled with the keystream from k0. A
// crcDelta of 1 makes the checksum wrong while the data stays intact.
Bytes NodeReply(const Bytes& plain, uint32_t k0, uint32_t status = 0, uint32_t selector = 6, int crcDelta = 0,
                uint32_t sizeClaim = UINT32_MAX) {
  Bytes b;
  PutU32(b, status);
  PutU32(b, selector);
  PutU32(b, sizeClaim == UINT32_MAX ? static_cast<uint32_t>(plain.size()) : sizeClaim);
  PutU32(b, cw::Crc32Of(plain) + static_cast<uint32_t>(crcDelta));
  Bytes scrambled = plain;
  cw::NodeKeystream(k0).Apply(scrambled.data(), scrambled.size());
  b.insert(b.end(), scrambled.begin(), scrambled.end());
  return b;
}

// Feeds in pieces until a refusal, the data's end or the bytes' end; then Finish.
uint32_t FeedItem(cw::NodeItemReply& r, const Bytes& reply, size_t step) {
  // Feeding stops once complete() is true, so bytes after the data are never offered. The `used`
  // count is not read here.
  for (size_t at = 0; at < reply.size() && !r.complete(); at += step) {
    size_t used = 0;
    if (uint32_t st = r.Feed({reply.data() + at, std::min(step, reply.size() - at)}, used)) return st;
  }
  return r.Finish();
}

// i ^ (i >> 8) keeps the 5000-byte pattern from repeating every 256 bytes, so a piece put in the
// wrong place changes the output. The pieces are 1, 13 and 4112 bytes. In every case the 10 bytes
// of 0x55 after the data must be left out.
TEST(NodeItemReply, DescramblesChecksAndRefuses) {
  const uint32_t k0 = 0xFCA4B06D;
  Bytes plain(5000);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i ^ (i >> 8));
  for (size_t step : {size_t{1}, size_t{13}, size_t{4096 + 16}}) {
    Collected out;
    cw::NodeItemReply r(out, k0, 6);
    Bytes reply = NodeReply(plain, k0);
    reply.resize(reply.size() + 10, 0x55);  // bytes past the data are not taken
    EXPECT_EQ(FeedItem(r, reply, step), 0u) << step;
    EXPECT_EQ(out.data, plain);
  }
  struct Case {
    const char* name;
    Bytes reply;
    uint64_t cap;
    uint32_t status;
  };
  Bytes whole = NodeReply(plain, k0);
  // The cap 4999 is one byte below the 5000-byte data. "4-byte refusal" is the little-endian word
  // 0x03E2, which is 994. A selector of 5, when 6 is expected, gives 13. Replies cut inside the
  // header, or empty, give 10054.
  const std::vector<Case> cases = {
      {"crc", NodeReply(plain, k0, 0, 6, 1), cw::kNodeItemMaxSize, 0x8009700D},
      {"short", Bytes(whole.begin(), whole.end() - 1), cw::kNodeItemMaxSize, 0x80090004},
      {"selector 5", NodeReply(plain, k0, 0, 5), cw::kNodeItemMaxSize, 13},
      {"status 994", NodeReply({}, k0, 994), cw::kNodeItemMaxSize, 994},
      {"claim 0xFFFFFFF0", NodeReply({}, k0, 0, 6, 0, 0xFFFFFFF0), cw::kNodeItemMaxSize, 223},
      {"injected cap", whole, 4999, 223},
      {"4-byte refusal", Bytes{0xE2, 0x03, 0, 0}, cw::kNodeItemMaxSize, 994},
      {"header cut", Bytes(whole.begin(), whole.begin() + 9), cw::kNodeItemMaxSize, 10054},
      {"nothing", Bytes{}, cw::kNodeItemMaxSize, 10054},
  };
  for (const Case& c : cases) {
    Collected out;
    cw::NodeItemReply r(out, k0, 6, c.cap);
    EXPECT_EQ(FeedItem(r, c.reply, 700), c.status) << c.name;
    // For 223, both the huge size claim and the cap must refuse before any data reaches the
    // output.
    if (c.status == 223) {
      EXPECT_TRUE(out.data.empty()) << c.name;
    }
  }
}

// An explicit length of 17 keeps the embedded NUL in the input. CR, LF and tab pass through
// unchanged, while NUL and ESC each become '?'. An incomplete UTF-8 lead byte is held back until
// its piece arrives, so "é" and "€" come out whole. C2 9B is two bytes but turns into a single
// '?'. Flush turns the unfinished E2 left over at the end into '?'.
TEST(PeerTextStream, KeepsLayoutEscapesControlsAndJoinsSplitCharacters) {
  cw::PeerTextStream s;
  std::string shown = s.Take(std::string("line 1\r\n\tx\0y\x1b[2J ", 17));
  EXPECT_EQ(shown, "line 1\r\n\tx?y?[2J ");
  // "é" (C3 A9) and "€" (E2 82 AC) split across pieces arrive whole.
  EXPECT_EQ(s.Take("caf\xc3"), "caf");
  EXPECT_EQ(s.Take("\xa9 \xe2\x82"), "\xc3\xa9 ");
  EXPECT_EQ(s.Take("\xac\n"), "\xe2\x82\xac\n");
  EXPECT_EQ(s.Take("\xc2\x9b"), "?");  // C1 CSI in UTF-8
  EXPECT_EQ(s.Take("\xe2"), "");
  EXPECT_EQ(s.Flush(), "?");
}

}  // namespace

#include "commands/drift_files_command.h"
#include "commands/node_settings_command.h"

namespace {

// "../x" keeps its two dots in "node7..._x", whereas SafeFileName("../x") alone gives "_._x". The
// expected names therefore fit joining the machine and category first and then cleaning the whole
// name. With an empty category, the name starts with '-'.
TEST(FetchedFileNames, ArchiveNameOrderAndWhitelistAndHistoryTypes) {
  struct Case {
    const char* machine;
    const char* category;
    const char* name;
  };
  const Case cases[] = {
      {"node7", "Uncategorized", "Uncategorized-node7-Settings.zip"},
      {"node7", "lab.racks", "node7.lab.racks-Settings.zip"},
      {"node7", "../x", "node7..._x-Settings.zip"},
      {"..", "a/b", "a_b-..-Settings.zip"},
      {"fe80::1", "", "-fe80__1-Settings.zip"},
  };
  for (const Case& c : cases) EXPECT_EQ(cw::SettingsArchiveName(c.machine, c.category), c.name) << c.category;

  // The final field 20150209 gives 13 history types and 20150208 gives 5. A string that does not
  // parse also falls back to 5.
  EXPECT_EQ(cw::HistoryTypesFor("5.2.b.20150209"), 13u);
  EXPECT_EQ(cw::HistoryTypesFor("5.2.b.20150208"), 5u);
  EXPECT_EQ(cw::HistoryTypesFor("garbage"), 5u);
}

}  // namespace
