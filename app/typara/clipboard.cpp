/*
 * Carries a group's font ids through the system clipboard, together with the paste action and, for
 * a cut, the group they came from. Both writers append their trailer behind the ids and share Put.
 * The reader fetches the bytes and leaves the checks to DecodeGroupFonts, which starts from the
 * last value and works backwards, so writers and reader must agree on the trailer's order and
 * length.
 */
#include "app/typara/clipboard.h"

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace vm::typara {

TTY4ClipBoard& TTY4ClipBoard::Instance() {
  static TTY4ClipBoard clipboard;
  return clipboard;
}

void TTY4ClipBoard::Put(const TCardinalList& aPayload) {
  const std::string bytes = aPayload.Serialize();
  auto* data = new QMimeData;
  data->setData(kGroupFontsFormat, QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
  QGuiApplication::clipboard()->setMimeData(data);  // the clipboard takes it, dropping what it held
}

void TTY4ClipBoard::CopyGroupFonts(TCardinalList& aFontList) {
  aFontList.Add(static_cast<uint32_t>(TGroupPasteAction::gpaCopy));
  Put(aFontList);
}

// Fonts 7 and 9 cut from group 5, with Recursive set and KeepInSync clear, become 7, 9, 5, 1, 0,
// 1; a copy of them would be 7, 9, 2.
void TTY4ClipBoard::CutGroupFonts(TCardinalList& aFontList, const TGroupViewData& aCurrent) {
  aFontList.Add(static_cast<uint32_t>(aCurrent.GroupId));
  aFontList.Add(aCurrent.Recursive ? 1 : 0);
  aFontList.Add(aCurrent.KeepInSync ? 1 : 0);
  aFontList.Add(static_cast<uint32_t>(TGroupPasteAction::gpaCut));
  Put(aFontList);
}

bool TTY4ClipBoard::PasteGetGroupFonts(TCardinalList& aFontList, TGroupPasteAction& aAction,
                                       TGroupViewData& aSourceGroup) {
  aSourceGroup.Init();
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (data == nullptr || !data->hasFormat(kGroupFontsFormat)) return false;
  const QByteArray bytes = data->data(kGroupFontsFormat);
  return DecodeGroupFonts(bytes.constData(), bytes.size(), aFontList, aAction, aSourceGroup);
}

bool TTY4ClipBoard::DecodeGroupFonts(const void* aData, int64_t aSize, TCardinalList& aFontList,
                                     TGroupPasteAction& aAction, TGroupViewData& aSourceGroup) {
  // The payload is read into locals and handed over only at the end, so a refusal halfway leaves
  // the arguments as they were.
  TCardinalList list;
  if (aData == nullptr || aSize <= 0 || !list.DeSerialize(aData, aSize) || list.Count() == 0) return false;
  const uint32_t action = list[list.Count() - 1];
  size_t tail = 0;
  TGroupViewData source;
  if (action == static_cast<uint32_t>(TGroupPasteAction::gpaCopy)) {
    tail = 1;
  } else if (action == static_cast<uint32_t>(TGroupPasteAction::gpaCut)) {
    tail = 4;
    if (list.Count() < tail) return false;
    const size_t n = list.Count();
    if (list[n - 3] > 1 || list[n - 2] > 1) return false;
    source.GroupId = static_cast<int32_t>(list[n - 4]);
    source.Recursive = list[n - 3] == 1;
    source.KeepInSync = list[n - 2] == 1;
  } else {
    return false;
  }
  // A cut of exactly four values passes the length check above but has no ids left, so it is
  // refused here.
  if (list.Count() <= tail) return false;  // no fonts
  list.SetCount(list.Count() - tail);
  aFontList = std::move(list);
  aAction = static_cast<TGroupPasteAction>(action);
  aSourceGroup = source;
  return true;
}

}  // namespace vm::typara
