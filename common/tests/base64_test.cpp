// Base64 text against Python's base64 module: the same letters and 76-character lines (ours joined
// by CR LF), Python decodes ours, and ours refuses damaged text.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "common/utils/base64.h"
#include "platform/testsupport/process.h"

namespace vm {
namespace {

namespace vt = vm::testing;

std::string Hex(std::string_view aBytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : aBytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

TEST(Base64, LinesAndLettersMatchPythonBothWays) {
  // Sizes around the line length (57 bytes make one full line) and the padding cases.
  std::mt19937 random(7);
  std::vector<std::string> payloads;
  for (const size_t size : {0, 1, 2, 3, 56, 57, 58, 113, 114, 115, 1000}) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    payloads.push_back(bytes);
  }
  // Python prints, per payload, its own encoding (LF lines) and the hex of our text decoded.
  std::string command = "/usr/bin/python3 -c " +
                        vt::ShellQuote("import sys, base64\n"
                                       "for h, ours in zip(sys.argv[1::2], sys.argv[2::2]):\n"
                                       "  print(repr(base64.encodebytes(bytes.fromhex(h)).decode()))\n"
                                       "  print(base64.b64decode(ours.replace('\\r\\n', '')).hex() or '-')\n");
  for (const std::string& p : payloads) command += " " + vt::ShellQuote(Hex(p)) + " " + vt::ShellQuote(EncodeBase64(p));
  int status = -1;
  std::istringstream out(vt::RunCommand(command + " 2>&1", &status));
  ASSERT_EQ(status, 0) << out.str();
  for (const std::string& p : payloads) {
    SCOPED_TRACE(p.size());
    const std::string ours = EncodeBase64(p);
    std::string theirs, decoded;
    ASSERT_TRUE(std::getline(out, theirs));
    ASSERT_TRUE(std::getline(out, decoded));
    // Python's repr: '...\n...\n' with a break after the last line too.
    std::string expected = "'";
    size_t at = 0;
    while (at < ours.size()) {
      const size_t end = ours.find("\r\n", at);
      const std::string line = ours.substr(at, end == std::string::npos ? std::string::npos : end - at);
      EXPECT_LE(line.size(), 76u);
      if (end != std::string::npos) {
        EXPECT_EQ(line.size(), 76u);
      }
      expected += line + "\\n";
      at = end == std::string::npos ? ours.size() : end + 2;
    }
    EXPECT_EQ(theirs, expected + "'");
    EXPECT_EQ(decoded, p.empty() ? "-" : Hex(p));
    EXPECT_EQ(DecodeBase64(ours), p);
  }
}

TEST(Base64, ReadingIgnoresBreaksAndRefusesDamagedText) {
  EXPECT_EQ(DecodeBase64("TWFu\r\nTWE=\r\n"), "ManMa");
  EXPECT_EQ(DecodeBase64(" TW Fu\nTQ==\n"), "ManM");
  EXPECT_EQ(DecodeBase64(""), "");
  for (const char* bad : {"TWF", "TW=u", "TQ==TWFu", "T===", "TWFu!", "TWFuTQ=", "=TWF"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(DecodeBase64(bad).has_value());
  }
}

}  // namespace
}  // namespace vm
