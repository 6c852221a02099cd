// Damaged transfer data: every truncation and many bit-flipped copies of each object's transfer
// form go to its reader, which may only raise the system's exceptions (or answer false) - never
// crash, never allocate more than the data could justify.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <random>
#include <string>

#include "common/lists/cardinallist.h"
#include "common/tallowmere/changenotifier.h"
#include "common/tallowmere/groupmanager.h"
#include "common/tallowmere/previewgenerator.h"
#include "common/tallowmere/summarygenerator/summary.h"
#include "common/utils/serialization.h"

// Any single allocation above this fails in this program: a reader that trusts a damaged length
// shows up as std::bad_alloc, which the checks below do not accept.
static constexpr size_t kAllocationCap = 64u << 20;

// Replaces the allocation function for the whole program, so the cap also holds for allocations
// made inside the readers and the standard library.
void* operator new(size_t aSize) {
  // 64u << 20 is 67108864 bytes, or 64 MiB. A request of exactly that size still passes.
  if (aSize > kAllocationCap) throw std::bad_alloc();
  // malloc may return null for size 0, while operator new has to return a usable pointer, so at
  // least 1 byte is requested.
  if (void* p = std::malloc(aSize ? aSize : 1)) return p;
  throw std::bad_alloc();
}
// Goes through the replaced single form, so arrays such as blob buffers meet the same cap.
void* operator new[](size_t aSize) { return ::operator new(aSize); }
// Memory from malloc has to go back through free, so each form of delete is replaced along with
// new.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace vm {
namespace {

using B = TSummaryBlock;
using Reader = std::function<void(std::string_view)>;

// Fills many kinds of fields in two summaries, so that cuts and flipped bits reach many branches
// of the reader. A field left empty here would be tested less.
std::string SummaryListSample() {
  TFontSummaryList list;
  for (int32_t id : {1, 2}) {
    auto& s = list.Add(std::make_unique<TFontSummary>());
    s.SetFontId(id);
    auto fi = std::make_unique<TFontInformation>();
    fi->fFamily = "F\xC3\xA9";
    fi->fCMAPData = "cmap";
    fi->ExtendedNaming().Designer = "D";
    fi->Features().Add(7);
    s.SetFontInfoEx(std::move(fi));
    s.Resources().Add(1, "/a|/b");
    s.Groups().Add(2, "g", "p");
    s.TagString = "t";
    s.SetIntegrity("i");
    s.SetResPath("/r");
    auto blob = std::make_unique<uint8_t[]>(8);
    std::memset(blob.get(), 0x5A, 8);
    // The pointer does not carry its length, so the size passed here must match the 8 bytes
    // allocated above.
    s.SetResBlob1(std::move(blob), 8);
    TSummaryBlocks all;
    // All blocks are switched on so that the sample is not limited to some of them.
    for (int b = 0; b < kSummaryBlockCount; ++b) all.Include(static_cast<B>(b));
    s.SetBlocks(all);
  }
  return list.Serialize();
}

// Holds one preview given by path and one given as a blob, so both forms are in the data.
std::string PreviewListSample() {
  TFontPreviewList list;
  auto& a = list.Add(std::make_unique<TFontPreview>());
  a.SetResPath("/p");
  a.SetByPath(true);
  auto& b = list.Add(std::make_unique<TFontPreview>());
  b.SetResBlob(std::make_unique<uint8_t[]>(4), 4);
  return list.Serialize();
}

// Each id gets a different kind of change, so the reader meets five kinds of entry in one list.
std::string NotificationSample() {
  TChangeNotificationList list;
  list.Add(1).SetInstalledLoaded(true, false);
  list.Add(2).SetFoundry(3, "x");
  list.Add(3).SetComment("c");
  list.Add(4).SetRating(2);
  list.Add(5).SetResources();
  return list.Serialize();
}

std::string GroupItemSample() {
  TGroupItem g;
  g.Name = "n";
  g.Comment = "c";
  return g.Serialize();
}

// Reads values of whatever kind comes next until the data ends.
void WalkValues(std::string_view aData) {
  TBinaryDeSerializer d(aData);
  uint8_t block[16];
  // The loop ends only when the data is used up or a read raises, so each branch has to consume
  // something.
  while (d.Remaining() > 0) {
    switch (d.NextTokenType()) {
      case 'x': d.Read(block, sizeof(block)); break;
      case 'A': d.ReadAnsiString(); break;
      case 'r': d.ReadRawByteString(); break;
      case 'E': case 'f': d.ReadExtended(); break;
      // The integer tokens are all read through the 64-bit reader, as the walk checks only that
      // reading copes and not which type comes back.
      case 'I': case 'C': case 'i': case 'c': case 's': case 'm': case 'S': case 'B': d.ReadInt64(); break;
      case '0': d.ReadNull(); break;
      case 'b': d.ReadBoolean(); break;
      // A damaged token byte that matches no case ends up here, and ReadString has to cope with it
      // or raise.
      default: d.ReadString(); break;
    }
  }
}

struct Subject {
  const char* name;
  std::string sample;
  Reader read;
};

// The samples are built anew on each call, and each reader lambda works on a fresh object, so a
// failed read cannot affect the next one.
std::vector<Subject> Subjects() {
  return {
      {"summary list", SummaryListSample(), [](std::string_view d) { TFontSummaryList().DeSerialize(d); }},
      {"summary", SummaryListSample().substr(6), [](std::string_view d) { TFontSummary().DeSerialize(d); }},
      {"preview list", PreviewListSample(), [](std::string_view d) { TFontPreviewList().DeSerialize(d); }},
      {"notifications", NotificationSample(), [](std::string_view d) { TChangeNotificationList().DeSerialize(d); }},
      {"group item", GroupItemSample(), [](std::string_view d) { TGroupItem().DeSerialize(d); }},
      {"id list", TCardinalList{1, 2, 3}.Serialize(), [](std::string_view d) { TCardinalList().DeSerialize(d); }},
      {"value walk", SummaryListSample(), WalkValues},
  };
}

// Runs the reader on a private copy (so that reading past the end is visible to sanitizers).
bool ReadsOrRaises(const Reader& aRead, const std::string& aData, std::string& aWhy) {
  const std::unique_ptr<char[]> copy(new char[aData.size() + 1]);
  std::memcpy(copy.get(), aData.data(), aData.size());
  // The system's Exception counts as a proper answer. Another standard exception, such as the
  // bad_alloc from the cap above, is a failure, and its text goes to aWhy.
  try {
    aRead(std::string_view(copy.get(), aData.size()));
    return true;
  } catch (const Exception&) {
    return true;
  } catch (const std::exception& e) {
    aWhy = e.what();
    return false;
  }
}

TEST(TransferFuzz, TruncatedDataOnlyRaises) {
  for (const auto& s : Subjects()) {
    // The undamaged sample must be read without an exception, or the cuts below would prove
    // little.
    EXPECT_NO_THROW(s.read(s.sample)) << s.name;
    // Starts at 0, so empty data is tried too, and stops one byte short of the full sample.
    for (size_t len = 0; len < s.sample.size(); ++len) {
      std::string why;
      EXPECT_TRUE(ReadsOrRaises(s.read, s.sample.substr(0, len), why)) << s.name << " cut at " << len << ": " << why;
    }
  }
}

TEST(TransferFuzz, BitFlippedDataOnlyRaises) {
  // The fixed seed gives the same sequence on each run, so a failing round can be repeated.
  std::mt19937 rng(20261217);
  for (const auto& s : Subjects()) {
    for (int round = 0; round < 3000; ++round) {
      std::string data = s.sample;
      // Gives 1 to 3 flips: a random value of 5 leaves remainder 2 and so 3 flips.
      const int flips = 1 + static_cast<int>(rng() % 3);
      // Toggles one bit of one byte: a shift of 3 gives the mask 8. Hitting the same bit twice
      // undoes the first flip, so a round may happen to equal the sample.
      for (int f = 0; f < flips; ++f) data[rng() % data.size()] ^= static_cast<char>(1u << (rng() % 8));
      std::string why;
      EXPECT_TRUE(ReadsOrRaises(s.read, data, why)) << s.name << " round " << round << ": " << why;
    }
  }
}

TEST(TransferFuzz, HugeCountsAndLengthsAreRefusedBeforeAllocating) {
  const std::vector<std::pair<const char*, Reader>> readers = {
      {"summary list", [](std::string_view d) { TFontSummaryList().DeSerialize(d); }},
      {"preview list", [](std::string_view d) { TFontPreviewList().DeSerialize(d); }},
      {"notifications", [](std::string_view d) { TChangeNotificationList().DeSerialize(d); }},
  };
  // One below zero, the largest 32-bit value and the smallest one, -2147483648. They catch a
  // missing sign check as well as a missing upper limit.
  for (int32_t count : {-1, 0x7FFFFFFF, static_cast<int32_t>(0x80000000u)}) {
    TBinarySerializer w;
    w.WriteInteger(count);
    // Hardly any data follows the count, so a reader that reserved room for the promised entries
    // first would run into the cap.
    w.WriteInteger(0);
    for (const auto& [name, read] : readers) {
      std::string why;
      EXPECT_TRUE(ReadsOrRaises(read, w.AsRawByteString(), why)) << name << " " << count << ": " << why;
    }
  }
  // A resource blob whose size promises 4 GiB.
  TBinarySerializer w;
  w.WriteInteger(1);
  w.WriteInteger(1);
  w.WriteInteger(TFontSummary::kBlockMarker);
  w.WriteShortInt(static_cast<int8_t>(B::sbResBlob));
  w.WriteCardinal(0xFFFFFFFFu);
  // Only 3 bytes follow a promised size of 4294967295.
  w.WriteData("abc", 3);
  TFontSummary s;
  // EReadException is required, and bad_alloc would fail the test, so the size has to be compared
  // with the remaining data before memory is requested.
  EXPECT_THROW(s.DeSerialize(w.AsRawByteString()), EReadException);
  // The refused size must not stay behind in the object, where it would describe a blob that was
  // never read.
  EXPECT_EQ(s.ResSize1(), 0u);
}

}  // namespace
}  // namespace vm
