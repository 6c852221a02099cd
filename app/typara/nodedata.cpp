/*
 * Turns the font-information part of a view answer into rows and keeps a row current afterwards.
 * DeSerialize checks the counts, skips the column names and has the TFontInfoRow constructor read
 * each row from the same reader, so both must agree on the number and order of values. Update
 * later copies in the values a notification's field names.
 */
#include "app/typara/nodedata.h"

namespace vm::app {

// Each read moves the shared reader on, so the order of these statements is the order of values in
// the answer. A flag is true for exactly "Y"; "y" or an empty text gives false.
TFontInfoRow::TFontInfoRow(TBinaryDeSerializer& aReader) {
  FontId = aReader.ReadInteger();
  CollectionId = aReader.ReadInteger();
  Available = aReader.ReadString() == "Y";
  Installed = aReader.ReadString() == "Y";
  Loaded = aReader.ReadString() == "Y";
  FoundryId = aReader.ReadInteger();
  Foundry = aReader.ReadString();
  Rating = aReader.ReadInteger();
  Grouped = aReader.ReadString() == "Y";
  TagString = aReader.ReadString();
  Comment = aReader.ReadString();
  HasTags = false;
}

void TFontInfoRow::Update(const TChangeNotification& aChange) {
  switch (aChange.Field()) {
    case TChangeNotificationField::nfAvailable: Available = aChange.Available(); break;
    case TChangeNotificationField::nfInstalled: Installed = aChange.Installed(); break;
    case TChangeNotificationField::nfLoaded: Loaded = aChange.Loaded(); break;
    case TChangeNotificationField::nfInstalledLoaded:
      Installed = aChange.Installed();
      Loaded = aChange.Loaded();
      break;
    case TChangeNotificationField::nfFoundry:
      FoundryId = aChange.FoundryId();
      Foundry = aChange.Foundry();
      break;
    case TChangeNotificationField::nfRating: Rating = aChange.Rating(); break;
    case TChangeNotificationField::nfGrouped: Grouped = aChange.Grouped(); break;
    case TChangeNotificationField::nfTags:
      TagString = aChange.Tags();
      HasTags = false;
      TagsDirty = true;
      break;
    case TChangeNotificationField::nfComment: Comment = aChange.Comment(); break;
    default: break;
  }
}

bool TFontInfoSet::DeSerialize(const void* aBuffer, size_t aSize) {
  TBinaryDeSerializer reader(std::string_view(static_cast<const char*>(aBuffer), aSize));
  const int32_t columns = reader.ReadInteger();
  const int32_t rows = reader.ReadInteger();
  // Has to precede the cast below, where a row count of -1 would become a huge size_t.
  if (columns < 0 || rows < 0) throw EReadException("TFontInfoSet.DeSerialize: negative count");
  reader.CheckCount(columns, 2, "columns");
  // Read only to bring the reader to the first row; values are matched by position, not by name.
  for (int32_t i = 0; i < columns; ++i) reader.ReadString();
  // A row is eleven tagged values of at least two bytes each.
  reader.CheckCount(rows, 22, "rows");
  fRows.reserve(fRows.size() + static_cast<size_t>(rows));
  for (int32_t i = 0; i < rows; ++i) fRows.push_back(std::make_unique<TFontInfoRow>(reader));
  return true;
}

}  // namespace vm::app
