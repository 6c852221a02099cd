#include "common/streams/stream.h"

namespace vm {

int64_t TStream::Position() { return Seek(0, TSeekOrigin::soCurrent); }

void TStream::SetPosition(int64_t aPosition) { Seek(aPosition, TSeekOrigin::soBeginning); }

}  // namespace vm
