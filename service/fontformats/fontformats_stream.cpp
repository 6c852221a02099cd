// The TStream overload of TFontFormat::LoadFromStream lives apart because the stream interface's
// header and the pointer stream's header cannot share a translation unit.
#include <algorithm>
#include <vector>

#include "common/streams/substream.h"
#include "service/fontformats/fontformats.h"

namespace vm {

void TFontFormat::LoadFromStream(TStream& aStream, uint32_t aIndex, TFontFormatLoadFlags aFlags) {
  constexpr int64_t kBlock = 1048576;
  std::vector<uint8_t> copy;
  aStream.Seek(0, TSeekOrigin::soBeginning);
  for (;;) {
    const size_t done = copy.size();
    if (done >= 0xFFFFFFFFu) break;
    copy.resize(done + kBlock);
    const int64_t got = aStream.Read(copy.data() + done, kBlock);
    copy.resize(done + static_cast<size_t>(std::max<int64_t>(got, 0)));
    if (got < kBlock) break;
  }
  copy.resize(std::min<size_t>(copy.size(), 0xFFFFFFFFu));
  // An empty copy has no block, and the pointer stream then raises as for any empty memory stream.
  LoadFromMemory(copy.empty() ? nullptr : copy.data(), static_cast<uint32_t>(copy.size()), aIndex, aFlags);
}

}  // namespace vm
