#pragma once
// Group items: one group of the user's group tree, as it travels between service and clients.
#include <cstdint>
#include <string>
#include <string_view>

namespace vm {

enum class TGroupItemType : uint8_t { itNormal = 0, itLibPath = 1, itLibPathNW = 2, itLibSubPath = 3, itLibSubPathNW = 4 };
// Where a moved group goes relative to the target group.
enum class TGroupMoveOp : uint8_t { gmoChild = 0, gmoAbove = 1, gmoBelow = 2 };

class TGroupItem {
 public:
  uint32_t GroupID = 0;
  int32_t IconIndex = 0;
  std::string Name;
  std::string Comment;
  int32_t Count = 0;
  int32_t RCount = 0;
  TGroupItemType ItemType = TGroupItemType::itNormal;
  uint16_t Flags = 0;
  uint32_t LibPathId = 0;
  std::string GroupPath;

  void Assign(const TGroupItem& aGroupItem) { *this = aGroupItem; }

  // "c" GroupID, "i" IconIndex, "U" Name, "B" ItemType, "U" Comment; the other fields stay home.
  std::string Serialize() const;
  // Reads the five travelling fields; the others keep their values. Malformed data raises
  // EReadException.
  void DeSerialize(std::string_view aData) { DeSerialize(aData.data(), aData.size()); }
  void DeSerialize(const void* aBuffer, int64_t aSize);
};

}  // namespace vm
