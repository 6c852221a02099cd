/*
 * Fills font work items from database rows, searches and counts them, and converts queues to and
 * from bytes. Serialize writes the list in the layout that TRemoteFontOpList::DeSerialize reads,
 * and the remote list's own Serialize answers in the same layout without file blocks.
 * SerializeForFeedback writes a different, table-like form with column names. Field order and
 * integer widths are the whole contract between writer and reader, so both sides must change
 * together.
 */
#include "service/kerndale/fontoperator/workqueue.h"

#include "common/utils/exceptionhandler.h"
#include "common/utils/serialization.h"
#include "service/db.h"

namespace vm {

std::string_view WorkItemStatusText(uint32_t aStatus) {
  switch (aStatus) {
    case ifsProcessing: return "Processing...";
    case ifsSucceeded: return "Succeeded";
    case ifsInstallFailed: return "Installation failed";
    case ifsUninstallFailed: return "Uninstall failed";
    case ifsLoadFailed: return "Load failed";
    case ifsUnloadFailed: return "Unload failed";
    case ifsSysProtected: return "System protected";
    case ifsUserProtected: return "User protected";
    case ifsAlreadyExists: return "Already exists";
    case ifsNotAvailable: return "Not available";
    case ifsNotFound: return "Not found";
    case ifsSimilarInstalled: return "Similar installed";
    case ifsDeleteAccessDenied: return "Access denied";
    case ifsDeleteStillActive: return "Still active";
    case ifsDeleteUnknown: return "Delete failed";
    case ifsSimilarLoaded: return "Similar loaded";
    case ifsIgnoreSameCollection: return "Same collection";
    case ifsMoveUnknown: return "Move failed";
    case ifsCopyUnknown: return "Copy failed";
    case ifsNoClientAvailable: return "No client available";
    default: return "Unknown";
  }
}

namespace {
// A missing field and a database null both read as empty text, so callers need no null check of
// their own; Int does the same with a default number.
std::string Text(TDBRow& aRow, int aIndex) {
  TDBField* f = aRow.FieldByIndex(aIndex);
  return f == nullptr || f->IsNull() ? std::string() : f->AsWideString();
}
int32_t Int(TDBRow& aRow, int aIndex, int32_t aNull = 0) {
  TDBField* f = aRow.FieldByIndex(aIndex);
  return f == nullptr || f->IsNull() ? aNull : f->AsInteger();
}
}  // namespace

void TFontOperatorWorkQueueItem::GetDataFromInstallRow(TDBRow& aRow) {
  // The item must already carry its font id; a row of another font raises before any field is
  // changed.
  if (Int(aRow, 0) != fFontId) RaiseError("FontId does not match row contents!");
  fCollectionId = Int(aRow, 1);
  fTypeKDS = Int(aRow, 2);
  fFontName = Text(aRow, 4);
  // The version becomes a fixed-point number with 16 fraction bits: 1.5 is stored as 1.5 * 65536 =
  // 98304. Null gives 0.
  fVersion = static_cast<uint32_t>(aRow.FieldByIndex(5)->IsNull() ? 0 : aRow.FieldByIndex(5)->AsFloat() * 65536.0);
  if (aRow.FieldByIndex(6)->IsNull()) {
    // Without a resource the id is -1 and fAbsolutePath keeps its earlier value.
    fResourceId = -1;
  } else {
    fResourceId = Int(aRow, 6);
    fAbsolutePath = Text(aRow, 8);
  }
  fNewRegistryName = fFontName;
  fOldRegistryName = fFontName;
  fKDSLoaded = !aRow.FieldByIndex(10)->IsNull();
}

// Takes one row at a time. The row of the item's own font fills the item and answers true; a row
// of another font becomes a sub item with its id and name and answers false.
bool TFontOperatorWorkQueueItem::GetDataFromRowTTC(TDBRow& aRow) {
  bool own = false;
  if (Int(aRow, 0) == fFontId) {
    GetDataFromInstallRow(aRow);
    own = true;
  } else {
    fSubItems.push_back({Int(aRow, 0), Text(aRow, 4), 0});
  }
  fNewRegistryName += " & " + Text(aRow, 4);
  return own;
}

void TFontOperatorWorkQueueItem::GetDataFromRegFixRow(TDBRow& aRow) {
  fExtraId = Int(aRow, 0);
  fRegIssueType = Int(aRow, 1);
  fTypeKDS = 1;
  fCollectionId = Int(aRow, 2);
  fResourceId = Int(aRow, 3);
  fFontName = fOldRegistryName = fNewRegistryName = Text(aRow, 4);
  fOldRegistryPath = fNewRegistryPath = Text(aRow, 5);
  // A "|" means two paths joined into one value, as AddType1 takes them, so "a.pfm|b.pfb" changes
  // the type from the default 1 to 5.
  if (fOldRegistryPath.find('|') != std::string::npos) fTypeKDS = 5;
}

void TFontOperatorWorkQueueItem::GetDataFromResErrorRow(TDBRow& aRow) {
  // These rows describe a resource and not a font, so its id serves as the font id too, which lets
  // Contains and FindItemByFontId work on such items.
  fFontId = fResourceId = Int(aRow, 0);
  fFontName = fOldRegistryPath = Text(aRow, 1);
}

void TFontOperatorWorkQueue::Clear() {
  // Items are deleted only by a queue that owns them. A queue without ownership just drops its
  // pointers, and the objects must be freed elsewhere.
  if (fOwnsItems)
    for (auto* item : fItems) delete item;
  fItems.clear();
}

bool TFontOperatorWorkQueue::Contains(int32_t aFontId) const {
  for (auto* item : fItems)
    if (item->fFontId == aFontId) return true;
  return false;
}

// The start index lets a caller step through several items with the same font id by passing the
// last hit's index plus one. aItem is set to null on a miss, also when the start lies past the
// end.
bool TFontOperatorWorkQueue::FindItemByFontId(int32_t aFontId, size_t aStartIndex,
                                              TFontOperatorWorkQueueItem*& aItem) const {
  for (size_t i = aStartIndex; i < fItems.size(); ++i)
    if (fItems[i]->fFontId == aFontId) {
      aItem = fItems[i];
      return true;
    }
  aItem = nullptr;
  return false;
}

// Counts fonts, not queue entries. An item with two sub items gives 3, an item that has a parent
// gives 0 and a plain item gives 1, so a queue of these three answers 4.
uint32_t TFontOperatorWorkQueue::GetAbsoluteCount() const {
  uint32_t n = 0;
  for (auto* item : fItems)
    if (item->fParent == nullptr) n += 1 + static_cast<uint32_t>(item->fSubItems.size());
  return n;
}

std::string TFontOperatorWorkQueue::Serialize() const {
  TBinarySerializer s;
  s.WriteInteger(static_cast<int32_t>(fItems.size()));
  for (auto* item : fItems) {
    s.WriteInteger(item->fFontId);
    s.WriteInteger(static_cast<int32_t>(item->fStatus));
    s.WriteInteger(item->fToPerformFlags);
    s.WriteString(item->fOldRegistryPath);
    s.WriteString(item->fNewRegistryPath);
    // File blocks follow only when the item's flag is set. The reader tests the same flag in the
    // flags written above, so the two must agree or every later field is read from the wrong
    // place.
    if (item->Has(fifSaveResource)) {
      const TResourceData& d = item->fResourceData;
      // Path2 alone decides whether a second block is written.
      const bool two = !d.Path2.empty();
      s.WriteShortInt(two ? 2 : 1);
      s.WriteString(d.Path1);
      s.WriteCardinal(static_cast<uint32_t>(d.Blob1.size()));
      s.WriteData(d.Blob1.data(), static_cast<int64_t>(d.Blob1.size()));
      if (two) {
        s.WriteString(d.Path2);
        s.WriteCardinal(static_cast<uint32_t>(d.Blob2.size()));
        s.WriteData(d.Blob2.data(), static_cast<int64_t>(d.Blob2.size()));
      }
    }
  }
  return s.AsRawByteString();
}

std::string TFontOperatorWorkQueue::SerializeForFeedback() const {
  TBinarySerializer s;
  // The column count must match the names below, and each row must write its values in the order
  // of those names.
  s.WriteShortInt(4);
  s.WriteInteger(static_cast<int32_t>(fItems.size()));
  TExceptionHandler::StoreInfo("TFontOperatorWorkQueue.SerializeForFeedback Count", std::to_string(fItems.size()));
  for (const char* name : {"font_id", "status", "font_name", "operation"}) s.WriteString(name);
  for (auto* item : fItems) {
    TExceptionHandler::StoreInfo("TFontOperatorWorkQueue.SerializeForFeedback FontId", std::to_string(item->fFontId));
    TExceptionHandler::StoreInfo("TFontOperatorWorkQueue.SerializeForFeedback Status", std::to_string(item->fStatus));
    TExceptionHandler::StoreInfo("TFontOperatorWorkQueue.SerializeForFeedback FontName", item->fFontName);
    TExceptionHandler::StoreInfo("TFontOperatorWorkQueue.SerializeForFeedback Operation",
                                 std::to_string(item->fOperation));
    s.WriteInteger(item->fFontId);
    s.WriteCardinal(item->fStatus);
    s.WriteString(item->fFontName);
    s.WriteCardinal(item->fOperation);
  }
  return s.AsRawByteString();
}

void TRemoteFontOpList::DeSerialize(std::string_view aData) {
  auto RaiseError = [](const char* aText) { throw EReadException(aText); };
  // Earlier items are dropped first. If a read throws midway, the items completed so far remain in
  // the list.
  Items.clear();
  TBinaryDeSerializer d(aData);
  const int32_t count = d.ReadInteger();
  d.CheckCount(count, 30, "remote font operation list");
  for (int32_t i = 0; i < count; ++i) {
    TRemoteFontOpItem item;
    item.fFontOpId = d.ReadInteger();
    item.fStatus = d.ReadInteger();
    item.fOpFlags = d.ReadInteger();
    item.fOldPath = d.ReadString();
    item.fNewPath = d.ReadString();
    if (item.fOpFlags & fifSaveResource) {
      // Paths and contents of the files are read and discarded, but they must be consumed so that
      // the next item starts at the right byte.
      const int8_t files = d.ReadShortInt();
      for (int8_t k = 0; k < files; ++k) {
        (void)d.ReadString();
        const uint32_t size = d.ReadCardinal();
        // Checked before the block is allocated: a size of 4000000000 with 100 bytes left raises
        // here instead of requesting that much memory.
        if (size > d.Remaining()) RaiseError("Remote font operation list: file block beyond the data");
        std::string block(size, '\0');
        d.Read(block.data(), static_cast<int64_t>(size));
      }
    }
    Items.push_back(std::move(item));
  }
}

std::string TRemoteFontOpList::Serialize() const {
  TBinarySerializer s;
  s.WriteInteger(static_cast<int32_t>(Items.size()));
  for (const auto& item : Items) {
    s.WriteInteger(item.fFontOpId);
    s.WriteInteger(item.fStatus);
    // The flag is cleared because no file blocks are written here; a reader that saw it set would
    // take the next item's bytes for a block count.
    s.WriteInteger(item.fOpFlags & ~fifSaveResource);
    s.WriteString(item.fOldPath);
    s.WriteString(item.fNewPath);
  }
  return s.AsRawByteString();
}

}  // namespace vm
