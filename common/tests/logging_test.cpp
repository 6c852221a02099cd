#include "common/debug/logging.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "common/tests/errorreports.h"

namespace vm {
namespace {

using testing::ReadReport;
using testing::ReportFiles;

// A stand-in for the viewer's pipe (no log viewer exists here): records what would be written and
// answers with a prepared record.
class RecordingTransport : public TLogPipeTransport {
 public:
  bool WaitForPipe(const std::string& aPipePath, uint32_t) override {
    ++waits;
    path = aPipePath;
    return available;
  }
  bool Transact(const std::string&, const uint8_t* aRequest, size_t aRequestSize, logpipe::WireRecord& aAnswer,
                size_t& aBytesRead, uint32_t) override {
    ++transacts;
    written.assign(aRequest, aRequest + aRequestSize);
    std::memcpy(aAnswer.data(), answer.data(), answerBytes);
    aBytesRead = answerBytes;
    return true;
  }

  std::atomic<int> waits{0};
  std::atomic<int> transacts{0};
  bool available = true;
  std::string path;
  std::vector<uint8_t> written;
  logpipe::WireRecord answer{};
  size_t answerBytes = 0;
};

uint32_t U32(const std::vector<uint8_t>& aBytes, size_t aAt) {
  return aBytes[aAt] | aBytes[aAt + 1] << 8 | aBytes[aAt + 2] << 16 | static_cast<uint32_t>(aBytes[aAt + 3]) << 24;
}

class PipeClientTest : public ::testing::Test {
 protected:
  void SetUp() override { SetLogPipeTransport(transport); }
  void TearDown() override { SetLogPipeTransport(nullptr); }
  std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();
};

TEST_F(PipeClientTest, WritesOnlyTheUsedPartOfTheRecord) {
  TPipeClient client("", kLogServerPipe);
  TNamedPipeObject record;
  record.ConnectID = 0x11223344;
  record.ThreadID = 77;
  record.Time = -5;
  record.MessageType = TMessageType::mtAlert;
  record.Tag = ltWarning;
  record.LogMessage = u"abc";
  client.SendMessage(record);

  EXPECT_EQ(transport->path, "\\\\.\\pipe\\VM_LogServer_1");
  const auto& w = transport->written;
  ASSERT_EQ(w.size(), 36u);
  EXPECT_EQ(U32(w, 0), 36u);
  EXPECT_EQ(U32(w, 4), 0x11223344u);
  EXPECT_EQ(U32(w, 8), 77u);
  EXPECT_EQ(U32(w, 12), 0xFFFFFFFBu);
  EXPECT_EQ(U32(w, 16), 0xFFFFFFFFu);
  EXPECT_EQ(w[20] | w[21] << 8, 6);
  EXPECT_EQ(U32(w, 22), ltWarning);
  EXPECT_EQ(U32(w, 26), 3u);
  EXPECT_EQ(std::vector<uint8_t>(w.begin() + 30, w.end()), (std::vector<uint8_t>{'a', 0, 'b', 0, 'c', 0}));
}

TEST_F(PipeClientTest, LongAndZeroHoldingTextsAreCut) {
  TPipeClient client("", kLogServerPipe);
  const struct {
    std::u16string text;
    uint32_t length;
  } cases[] = {
      {std::u16string(9000, u'x'), 8096},
      {std::u16string(8096, u'y'), 8096},
      {std::u16string(u"ab\0cd", 5), 2},
      {u"", 0},
  };
  for (const auto& c : cases) {
    TNamedPipeObject record;
    record.LogMessage = c.text;
    client.SendMessage(record);
    ASSERT_EQ(transport->written.size(), 30 + 2 * c.length);
    EXPECT_EQ(U32(transport->written, 0), 30 + 2 * c.length);
    EXPECT_EQ(U32(transport->written, 26), c.length);
  }
}

TEST_F(PipeClientTest, AnswerTextIsCutToItsLengthAndTheBytesThatArrived) {
  TPipeClient client("viewerhost", "pipe");
  TNamedPipeObject record;
  record.LogMessage = u"q";
  logpipe::WireRecord& a = transport->answer;
  const char16_t text[] = u"okay";
  for (size_t i = 0; i < 4; ++i) a[30 + 2 * i] = static_cast<uint8_t>(text[i]);
  const struct {
    uint8_t length;
    size_t bytes;
    std::u16string expected;
  } cases[] = {{4, 38, u"okay"}, {2, 38, u"ok"}, {200, 38, u"okay"}, {4, 34, u"ok"}, {4, 20, u""}};
  for (const auto& c : cases) {
    a[26] = c.length;
    transport->answerBytes = c.bytes;
    EXPECT_EQ(client.SendMessage(record), c.expected) << int(c.length) << " " << c.bytes;
  }
  EXPECT_EQ(transport->path, "\\\\viewerhost\\pipe\\pipe");

  transport->available = false;
  const int before = transport->transacts;
  EXPECT_EQ(client.SendMessage(record), u"");
  EXPECT_EQ(transport->transacts, before);
}

TEST(PipeClient, WithoutATransportNothingIsReached) {
  TPipeClient client("", kLogServerPipe);
  TNamedPipeObject record;
  record.LogMessage = u"hello";
  EXPECT_EQ(client.SendMessage(record), u"");
}

// Each test starts with a log collector of its own, made on first use, and frees it at the end.
class LogCollectorTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SetLogPipeTransport(nullptr);
    if (TLogCollector::Assigned()) TLogCollector::FreeInstance();
    ResetFreedSingletons();
  }
};

TEST_F(LogCollectorTest, RegisteredTagsAreNumberedFromThousand) {
  EXPECT_EQ(TLogCollector::RegLogTag("Modules.Indexer"), 1000u);
  EXPECT_EQ(TLogCollector::RegLogTag(std::string("Connector.Pipe")), 1001u);
  EXPECT_EQ(TLogCollector::RegLogTag(std::string_view("Modules.Indexer")), 1000u);
  EXPECT_TRUE(TLogCollector::Assigned());
}

TEST_F(LogCollectorTest, OrdinaryLoggingHasNoVisibleEffect) {
  auto transport = std::make_shared<RecordingTransport>();
  SetLogPipeTransport(transport);
  TLogCollector::RegLogTag("Test");
  TLogCollector::LogString("text", ltInfo);
  TLogCollector::LogString("%d", {1}, ltInfo);
  TLogCollector::LogWarning("warning");
  TLogCollector::LogWarning("warning %d", {2});
  TLogCollector::LogError(std::string("error"));
  TLogCollector::LogError("error %s", {"x"});
  TLogCollector::LogCommand("Clear");
  TLogCollector::LogAlert("alert", ltImportant);
  TLogCollector::WatchValue("value", int64_t{5});
  TLogCollector::WatchValue("value", "text");
  TLogCollector::TouchCounter("counter");
  TLogCollector::ReleaseCounter("counter");
  TLogCollector::CleanUp();
  EXPECT_EQ(TLogCollector::Instance().QueuedCount(), 0u);
  EXPECT_TRUE(TLogCollector::Instance().Active());
  TLogCollector::FreeInstance();
  EXPECT_EQ(transport->waits, 0);
  EXPECT_TRUE(ReportFiles().empty());
  SetLogPipeTransport(nullptr);
}

TEST_F(LogCollectorTest, LogFatalWritesOneReportWithTheFormattedText) {
  TLogCollector::LogFatal("Fatal %s number %d", {"failure", 42});
  auto files = ReportFiles();
  ASSERT_EQ(files.size(), 1u);
  const auto r = ReadReport(files[0]);
  testing::ExpectWellFormedReport(r);
  EXPECT_EQ(r.Section("- Message -"), std::vector<std::string>{"Fatal failure number 42"});
  EXPECT_EQ(r.Value("Source       : "), "1");

  TLogCollector::LogFatal(std::string_view("plain"));
  EXPECT_EQ(ReportFiles().size(), 2u);
}

}  // namespace
}  // namespace vm
