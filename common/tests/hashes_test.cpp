// CRC-32, SHA-512 and MurmurHash2A against independent implementations: zlib through Python,
// sha512sum and Python's hashlib on real files, and published digests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "common/hashing/crc32.h"
#include "common/hashing/murmurhash2.h"
#include "common/hashing/random.h"
#include "common/hashing/sha512.h"
#include "platform/testsupport/files.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"

namespace vm {
namespace {

namespace fs = std::filesystem;

using vm::testing::RunCommand;

// The error_code overload turns a missing directory into an empty list instead of an exception,
// and callers then skip their test. Sorting is needed for a repeatable order, as directory
// iteration promises none.
std::vector<fs::path> DejaVuFonts() {
  std::vector<fs::path> out;
  const fs::path dir = "/usr/share/fonts/truetype/dejavu";
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.path().extension() == ".ttf") out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// One Python process handles all fonts and prints one decimal CRC per line in argument order, so
// the loop below must go through the fonts in that same order.
TEST(Crc32, MatchesZlibOnRealFontFiles) {
  auto fonts = DejaVuFonts();
  if (fonts.empty()) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  std::string command = "python3 -c 'import sys,zlib; [print(zlib.crc32(open(f,\"rb\").read())) for f in sys.argv[1:]]'";
  for (const auto& font : fonts) command += " '" + font.string() + "'";
  std::istringstream answers(RunCommand(command));
  for (const auto& font : fonts) {
    std::string expected;
    ASSERT_TRUE(std::getline(answers, expected)) << "python3 did not answer for " << font;
    auto bytes = vm::testing::ReadWholeFileBytes(font);
    ASSERT_FALSE(bytes.empty()) << font;
    EXPECT_EQ(TCRC32Hash::HashValue(bytes.data(), static_cast<int32_t>(bytes.size())), std::stoul(expected))
        << font;
    // The running form gives the same result when the data comes in pieces.
    uint32_t crc = 0;
    // Each call takes the previous result as its start value, beginning with 0. The odd piece size
    // 4093 makes pieces start at changing alignments, and the last piece is cut to what remains.
    for (size_t pos = 0; pos < bytes.size(); pos += 4093)
      crc = TCRC32Hash::HashBytes(bytes.data() + pos, std::min<size_t>(4093, bytes.size() - pos), crc);
    EXPECT_EQ(crc, std::stoul(expected)) << font;
  }
}

TEST(Crc32, KnownValuesAndStrings) {
  // A null pointer is accepted when the length is zero.
  EXPECT_EQ(TCRC32Hash::HashValue(nullptr, 0), 0u);
  EXPECT_EQ(TCRC32Hash::HashValue("123456789", 9), 0xCBF43926u);  // the CRC-32 check value
  EXPECT_EQ(TCRC32Hash::HashString(""), 0u);
  const uint8_t a16[] = {0x41, 0x00};
  // Strings are hashed as UTF-16LE, so the single character "A" contributes the two bytes 0x41
  // 0x00 whether it is passed as narrow or wide text.
  EXPECT_EQ(TCRC32Hash::HashString("A"), TCRC32Hash::HashValue(a16, 2));
  EXPECT_EQ(TCRC32Hash::HashString(u"A"), TCRC32Hash::HashValue(a16, 2));
  // UTF-8 text is hashed as UTF-16LE, including a surrogate pair (value from Python's zlib).
  EXPECT_EQ(TCRC32Hash::HashString("Gr\xC3\xBC\xC3\x9F" "e \xF0\x9D\x84\x9E"), 0x94F77442u);
  // The literal is split before the "e" because a hex escape takes in every hex digit that
  // follows: "\x9Fe" would be read as one oversized escape.
  EXPECT_EQ(TCRC32Hash::HashString("Gr\xC3\xBC\xC3\x9F" "e \xF0\x9D\x84\x9E"),
            TCRC32Hash::HashString(u"Gr\u00FC\u00DFe \U0001D11E"));
  // Malformed UTF-8 hashes like U+FFFD rather than failing.
  EXPECT_EQ(TCRC32Hash::HashString("\xFF"), TCRC32Hash::HashString(u"\uFFFD"));
  // The length is a signed 32-bit value, and a negative one throws instead of being converted to a
  // huge unsigned size.
  EXPECT_THROW(TCRC32Hash::HashValue("x", -1), Exception);
}

// HashZeros must return what HashBytes gives for the same number of zero bytes, but without
// needing a buffer of that size.
TEST(Crc32, ZeroRunsFoldInAsIfTheirBytesWereHashed) {
  const std::string text = "Velmora";
  const uint32_t start = TCRC32Hash::HashBytes(text.data(), text.size());
  // The counts take in an empty run, runs shorter than a 32-bit word, a power of two, one byte
  // past 65536, and 3 MiB.
  for (const uint64_t count : {uint64_t(0), uint64_t(1), uint64_t(3), uint64_t(4096), uint64_t(65537), uint64_t(3) << 20}) {
    SCOPED_TRACE(count);
    const std::vector<char> zeros(count, 0);
    EXPECT_EQ(TCRC32Hash::HashZeros(count, start), TCRC32Hash::HashBytes(zeros.data(), zeros.size(), start));
    // Even without a start value the result depends on the count, because CRC-32 starts from an
    // inverted register and leading zeros therefore change it.
    EXPECT_EQ(TCRC32Hash::HashZeros(count), TCRC32Hash::HashBytes(zeros.data(), zeros.size()));
    // Data after the zeros goes on from there.
    EXPECT_EQ(TCRC32Hash::HashBytes(text.data(), text.size(), TCRC32Hash::HashZeros(count, start)),
              TCRC32Hash::HashBytes(text.data(), text.size(), TCRC32Hash::HashBytes(zeros.data(), zeros.size(), start)));
  }
  // A hole far larger than memory, against zlib through Python going over 5 GiB of zeros in parts.
  const std::string expected = RunCommand(
      "python3 -c 'import zlib; z = bytes(1 << 28); c = zlib.crc32(b\"Velmora\")\n"
      "for _ in range(20): c = zlib.crc32(z, c)\nprint(c)'");
  ASSERT_FALSE(expected.empty());
  // 5 GiB is 5 * 2^30 bytes, matching Python's 20 rounds of 2^28. The count does not fit in 32
  // bits; cut to that width it would stand for only 1 GiB.
  EXPECT_EQ(TCRC32Hash::HashZeros(uint64_t(5) << 30, start), std::stoul(expected));
}

TEST(Sha512, MatchesSha512sumOnRealFontFiles) {
  auto fonts = DejaVuFonts();
  if (fonts.empty()) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  for (const auto& font : fonts) {
    auto bytes = vm::testing::ReadWholeFileBytes(font);
    // The tool prints the digest, 64 bytes as 128 hex digits, followed by the file name, which is
    // cut off here.
    std::string expected = RunCommand("sha512sum '" + font.string() + "'").substr(0, 128);
    ASSERT_EQ(expected.size(), 128u) << font;
    EXPECT_EQ(TSHA512Hash::ToHex(TSHA512Hash::Digest(bytes.data(), bytes.size())), expected) << font;
    // Fed in uneven pieces that straddle the 128-byte blocks.
    TSHA512Context ctx;
    // 1 + 127 fills a block exactly, 128 is a whole block into an empty buffer, and 129 leaves one
    // byte over. With 1000 and 7 a round comes to 1392 bytes, ten blocks and 112 bytes, so the
    // next round starts inside a block.
    const size_t pieces[] = {1, 127, 128, 129, 1000, 7};
    size_t pos = 0;
    for (size_t i = 0; pos < bytes.size(); ++i) {
      size_t n = std::min(pieces[i % 6], bytes.size() - pos);
      ctx.Update(bytes.data() + pos, n);
      pos += n;
    }
    EXPECT_EQ(TSHA512Hash::ToHex(ctx.Final()), expected) << font;
  }
}

// Padding adds one marker byte and a 16-byte length. At 111 bytes this just fits, 111 + 1 + 16 =
// 128, while 112 needs another block; the same step returns at 239 and 240.
TEST(Sha512, EveryPaddingBoundaryMatchesHashlib) {
  // Lengths 0..300 cross the 111/112-byte padding boundary and the block size twice.
  const fs::path file = vm::testing::TestRoot() / "sha-input.bin";
  std::vector<uint8_t> data(300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before Python opens it.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
  std::string out = RunCommand(
      "python3 -c 'import sys,hashlib; d=open(sys.argv[1],\"rb\").read(); "
      "[print(hashlib.sha512(d[:n]).hexdigest()) for n in range(len(d)+1)]' '" + file.string() + "'");
  std::istringstream lines(out);
  std::string line;
  size_t n = 0;
  for (; std::getline(lines, line); ++n) {
    // Stops the test before Digest could read past the buffer if more lines come back than there
    // are lengths.
    ASSERT_LE(n, data.size());
    EXPECT_EQ(TSHA512Hash::ToHex(TSHA512Hash::Digest(data.data(), n)), line) << "length " << n;
  }
  // Without this count, empty output would pass with nothing compared. Lengths 0 to 300 make 301
  // lines.
  EXPECT_EQ(n, data.size() + 1) << "python3 did not answer";
}

// HashBin puts each digest byte into one UTF-16 unit, giving 64 units with values from 0 to 255,
// where the hex form has 128 characters.
TEST(Sha512, HashBinIsTheDigestAsCharacters) {
  std::u16string empty = TSHA512Hash::HashBin(nullptr, 0);
  ASSERT_EQ(empty.size(), 64u);
  EXPECT_EQ(empty[0], 0xCF);
  auto digest = TSHA512Hash::Digest("abc", 3);
  EXPECT_EQ(TSHA512Hash::ToHex(digest),
            "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
            "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
  std::u16string bin = TSHA512Hash::HashBin("abc", 3);
  ASSERT_EQ(bin.size(), 64u);
  for (size_t i = 0; i < 64; ++i) EXPECT_EQ(bin[i], digest[i]) << i;
}

TEST(MurmurHash2A, GoldenValues) {
  // Values from an independent implementation of the same steps.
  struct Case {
    std::string data;
    int32_t seed;
    uint32_t hash;
  };
  const std::string fox = "The quick brown fox jumps over the lazy dog";
  // The hash works on four-byte words: "a", "ab" and "abc" leave tails of one to three bytes,
  // "abcd" leaves none, and the 43-byte sentence has ten words and a tail of three.
  const Case cases[] = {
      {"", 0, 0x00000000u},
      {"", 1, 0xEE23D1B5u},
      {"a", 0, 0x0803888Bu},
      {"ab", TMurmurHash2::kFontIndexerSeed, 0x12F3E1E5u},
      {"abc", TMurmurHash2::kFontIndexerSeed, 0x92EB6A12u},
      {"abcd", TMurmurHash2::kFontIndexerSeed, 0x5868159Du},
      {fox, 0, 0x53E1B5E5u},
      {fox, -1, 0xD01F6652u},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TMurmurHash2::Hash(c.data.data(), static_cast<uint32_t>(c.data.size()), c.seed), c.hash)
        << '"' << c.data << "\" seed " << c.seed;
  const uint8_t a16[] = {0x41, 0x00};
  // As with the CRC, the text is hashed as UTF-16LE, two bytes for "A".
  EXPECT_EQ(TMurmurHash2::HashString("A", 7), TMurmurHash2::Hash(a16, 2, 7));
  // Pins the seed itself, because every hash made with it changes when it does.
  EXPECT_EQ(TMurmurHash2::kFontIndexerSeed, 1179602516);
}

TEST(RandomSeeding, SessionGuidsAndRandomBytesDiffer) {
  // A plain 16-byte struct stands beside the byte array used below, showing that NewSessionGUID
  // takes either type. It has no padding (4 + 2 + 2 + 8), so memcmp compares only real fields.
  struct Guid {
    uint32_t d1;
    uint16_t d2, d3;
    uint8_t d4[8];
  };
  Guid a{}, b{};
  NewSessionGUID(a);
  NewSessionGUID(b);
  EXPECT_NE(std::memcmp(&a, &b, sizeof a), 0);
  std::array<uint8_t, 16> zero{}, c{};
  NewSessionGUID(c);
  EXPECT_NE(c, zero);

  // Odd lengths fill every byte and touch nothing beyond.
  for (size_t len : {1u, 3u, 4u, 5u, 33u}) {
    // Eight guard bytes of 0xAA follow the part to be filled and must come through unchanged.
    std::vector<uint8_t> buf(len + 8, 0xAA);
    std::vector<uint8_t> first(len), second(len);
    FillRandomBytes(first.data(), len);
    FillRandomBytes(second.data(), len);
    FillRandomBytes(buf.data(), len);
    for (size_t i = len; i < buf.size(); ++i) EXPECT_EQ(buf[i], 0xAA) << len;
    // Short buffers can match by chance, one byte once in 256 runs, so the comparison is made only
    // from four bytes up.
    if (len >= 4) {
      EXPECT_NE(first, second) << len;
    }
  }
  // A generator stuck on one value would give that value on both sides, since x ^ x ^ x is x.
  EXPECT_NE(RandomCardinal() ^ RandomCardinal() ^ RandomCardinal(), RandomCardinal() ^ RandomCardinal() ^ RandomCardinal());
}

}  // namespace
}  // namespace vm
