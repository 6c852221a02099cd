#include "common/streams/substream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace vm {
namespace {

// A parent stream over bytes in memory that also records where it was read.
class TBytesStream : public TStream {
 public:
  explicit TBytesStream(size_t aSize) : fData(aSize) {
    for (size_t i = 0; i < aSize; ++i) fData[i] = static_cast<uint8_t>(i);
  }
  int64_t Read(void* aBuffer, int64_t aCount) override {
    int64_t n = std::clamp<int64_t>(static_cast<int64_t>(fData.size()) - fPos, 0, aCount);
    std::memcpy(aBuffer, fData.data() + fPos, static_cast<size_t>(n));
    fPos += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t aOffset, TSeekOrigin aOrigin) override {
    int64_t base = aOrigin == TSeekOrigin::soBeginning ? 0 : aOrigin == TSeekOrigin::soCurrent ? fPos : Size();
    fPos = std::clamp<int64_t>(base + aOffset, 0, Size());
    return fPos;
  }
  int64_t Size() override { return static_cast<int64_t>(fData.size()); }

 private:
  std::vector<uint8_t> fData;
  int64_t fPos = 0;
};

std::vector<uint8_t> ReadBytes(TStream& aStream, int64_t aCount) {
  std::vector<uint8_t> buf(static_cast<size_t>(aCount));
  buf.resize(static_cast<size_t>(aStream.Read(buf.data(), aCount)));
  return buf;
}

TEST(TSubStream, ReadsOnlyInsideItsWindow) {
  TBytesStream parent(100);
  TSubStream window(parent, 10, 10);
  EXPECT_EQ(window.Size(), 10);
  window.SetPosition(5);
  parent.SetPosition(77);  // somebody else moved the parent: the window does not care
  EXPECT_EQ(ReadBytes(window, 20), (std::vector<uint8_t>{15, 16, 17, 18, 19}));
  EXPECT_EQ(window.Position(), 10);
  EXPECT_TRUE(ReadBytes(window, 4).empty());
  EXPECT_EQ(window.Seek(-3, TSeekOrigin::soEnd), 7);
  EXPECT_EQ(ReadBytes(window, 2), (std::vector<uint8_t>{17, 18}));
  EXPECT_EQ(window.Seek(-100, TSeekOrigin::soCurrent), 0);
  EXPECT_EQ(window.Seek(100, TSeekOrigin::soCurrent), 10);
  EXPECT_EQ(window.Seek(4, TSeekOrigin::soBeginning), 4);
  EXPECT_EQ(ReadBytes(window, 1), std::vector<uint8_t>{14});
}

TEST(TSubStream, RefusesWindowsOutsideTheParentAndWriting) {
  TBytesStream parent(100);
  struct Case {
    int64_t offset, size;
    bool accepted;
  };
  const std::vector<Case> cases = {{0, 100, true},  {100, 0, true},   {90, 10, true},     {101, 0, false},
                                   {90, 11, false}, {-1, 5, false},   {5, -1, false},     {INT64_MAX, 2, false},
                                   {2, INT64_MAX, false}};
  for (const Case& c : cases) {
    if (c.accepted) {
      EXPECT_NO_THROW(TSubStream(parent, c.offset, c.size)) << c.offset << "+" << c.size;
    } else {
      try {
        TSubStream window(parent, c.offset, c.size);
        ADD_FAILURE() << "accepted " << c.offset << "+" << c.size;
      } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Substream offset is out of range");
      }
    }
  }
  TSubStream window(parent, 0, 10);
  const char byte = 1;
  try {
    window.Write(&byte, 1);
    ADD_FAILURE() << "writing accepted";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Substream writing is not supported");
  }
}

}  // namespace
}  // namespace vm
