/*
 * Turns a group item into a byte string and back; the values carry no field names, so both methods
 * must keep the same order.
 */
#include "common/tallowmere/groupmanager.h"

#include "common/utils/serialization.h"

namespace vm {

std::string TGroupItem::Serialize() const {
  TBinarySerializer s;
  s.WriteCardinal(GroupID);
  s.WriteInteger(IconIndex);
  s.WriteString(Name);
  s.WriteByte(static_cast<uint8_t>(ItemType));
  s.WriteString(Comment);
  return s.AsRawByteString();
}

// Fields are assigned as they are read, so a failure midway leaves the earlier ones replaced.
void TGroupItem::DeSerialize(const void* aBuffer, int64_t aSize) {
  TBinaryDeSerializer d(aBuffer, aSize);
  GroupID = d.ReadCardinal();
  IconIndex = d.ReadInteger();
  Name = d.ReadString();
  ItemType = static_cast<TGroupItemType>(d.ReadByte());
  Comment = d.ReadString();
}

}  // namespace vm
