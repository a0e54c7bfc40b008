/*
 * Streams a text file as log output. LogEchoStream reads the file once and splits it into lines
 * that keep their line feed. LogLines then hands out one line per Next call, together with the
 * wait before it, cycling through the lines until a silent or close count is reached.
 */
#include "cwpeer/peer_log_echo.h"

#include <fstream>
#include <iterator>
#include <vector>

namespace cwpeer {

namespace {

class LogLines : public ReplyStream {
 public:
  LogLines(std::vector<std::vector<uint8_t>> lines, const LogEchoBehaviour& how)
      : lines_(std::move(lines)), how_(how) {}

  std::optional<StreamPiece> Next() override {
    // Close is checked first, so it wins when both counts are reached; a close count of 0 ends the
    // stream at once.
    if (how_.closeAfter && sent_ >= *how_.closeAfter) return std::nullopt;
    if (lines_.empty() || (how_.silentAfter && sent_ >= *how_.silentAfter)) return StreamPiece{{}, kQuietMs};
    StreamPiece piece{lines_[sent_ % lines_.size()], sent_ == 0 ? 0 : how_.intervalMs};
    ++sent_;
    return piece;
  }
  int DeadlineSeconds() const override { return 3600; }

 private:
  static constexpr uint32_t kQuietMs = 3600 * 1000;
  std::vector<std::vector<uint8_t>> lines_;
  LogEchoBehaviour how_;
  uint32_t sent_ = 0;
};

}  // namespace

std::unique_ptr<ReplyStream> LogEchoStream(const LogEchoBehaviour& how) {
  std::vector<uint8_t> text;
  if (!how.textFile.empty()) {
    std::ifstream in(how.textFile, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  // One piece per line, the line feed kept; text without one is a single piece.
  std::vector<std::vector<uint8_t>> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      lines.emplace_back(text.begin() + static_cast<ptrdiff_t>(start), text.begin() + static_cast<ptrdiff_t>(i + 1));
      start = i + 1;
    }
  }
  // Text after the last line feed becomes a piece of its own: "a\nb" gives "a\n" and "b".
  if (start < text.size()) lines.emplace_back(text.begin() + static_cast<ptrdiff_t>(start), text.end());
  return std::make_unique<LogLines>(std::move(lines), how);
}

}  // namespace cwpeer
