/*
 * Fills change notifications and moves lists of them through a byte stream. A setter records the
 * kind of change and puts its value in payload fields that other kinds use too, so the kind
 * decides what those fields mean. Serialize and DeSerialize both switch on the kind and must agree
 * on the values and their order.
 */
#include "common/tallowmere/changenotifier.h"

#include "common/utils/serialization.h"

namespace vm {

void TChangeNotification::SetRating(int32_t aValue) {
  fField = TChangeNotificationField::nfRating;
  fInt1 = aValue;
}

void TChangeNotification::SetInstalledLoaded(bool aInstalled, bool aLoaded) {
  fField = TChangeNotificationField::nfInstalledLoaded;
  fBool1 = aInstalled;
  fBool2 = aLoaded;
}

// The id shares fInt1 with the rating: after SetFoundry(7, name), a call of SetRating(3) makes the
// kind nfRating and FoundryId() returns 3.
void TChangeNotification::SetFoundry(int32_t aFoundryId, std::string aName) {
  fField = TChangeNotificationField::nfFoundry;
  fInt1 = aFoundryId;
  fString1 = std::move(aName);
}

TChangeNotification& TChangeNotificationList::Add(std::unique_ptr<TChangeNotification> aNotification) {
  fItems.push_back(std::move(aNotification));
  // The item lives on the heap, so the reference survives later growth of the vector.
  return *fItems.back();
}

std::string TChangeNotificationList::Serialize() const {
  using F = TChangeNotificationField;
  TBinarySerializer s;
  s.WriteInteger(static_cast<int32_t>(fItems.size()));
  for (const auto& n : fItems) {
    s.WriteInteger(n->FontId());
    s.WriteShortInt(static_cast<int8_t>(n->Field()));
    switch (n->Field()) {
      case F::nfAvailable:
      case F::nfInstalled:
      case F::nfLoaded:
      case F::nfGrouped:
        s.WriteBoolean(n->Available());  // the first flag, whichever property names it
        break;
      case F::nfInstalledLoaded:
        s.WriteBoolean(n->Installed());
        s.WriteBoolean(n->Loaded());
        break;
      case F::nfFoundry:
        s.WriteInteger(n->FoundryId());
        s.WriteString(n->Foundry());
        break;
      case F::nfRating:
        s.WriteInteger(n->Rating());
        break;
      case F::nfTags:
      case F::nfComment:
        // Tags() and Comment() return the same string, so one case serves both kinds.
        s.WriteString(n->Comment());
        break;
      case F::nfResources:
      case F::nfUnknown:
        break;
    }
  }
  return s.AsRawByteString();
}

void TChangeNotificationList::DeSerialize(const void* aData, int64_t aSize) {
  using F = TChangeNotificationField;
  TBinaryDeSerializer d(aData, aSize);
  const int32_t count = d.ReadInteger();
  // 6 is a lower bound for one notification: a font id and a kind of at least three bytes each.
  d.CheckCount(count, 6, "TChangeNotificationList.DeSerialize");
  for (int32_t i = 0; i < count; ++i) {
    auto n = std::make_unique<TChangeNotification>(d.ReadInteger());
    switch (static_cast<F>(d.ReadInteger())) {
      case F::nfAvailable: n->SetAvailable(d.ReadBoolean()); break;
      case F::nfInstalled: n->SetInstalled(d.ReadBoolean()); break;
      case F::nfLoaded: n->SetLoaded(d.ReadBoolean()); break;
      case F::nfGrouped: n->SetGrouped(d.ReadBoolean()); break;
      case F::nfInstalledLoaded: {
        // Read into a local first: C++ does not fix the order in which arguments are evaluated, so
        // two reads in one call could swap the flags.
        const bool installed = d.ReadBoolean();
        n->SetInstalledLoaded(installed, d.ReadBoolean());
        break;
      }
      case F::nfFoundry: {
        const int32_t id = d.ReadInteger();
        n->SetFoundry(id, d.ReadString());
        break;
      }
      case F::nfRating: n->SetRating(d.ReadInteger()); break;
      case F::nfTags: n->SetTags(d.ReadString()); break;
      case F::nfComment: n->SetComment(d.ReadString()); break;
      case F::nfResources: n->SetResources(); break;
      default: break;  // nfUnknown or a kind of a newer peer: no payload
    }
    // Added only once its payload is read, so a read that raises drops the unfinished notification
    // and keeps those before it.
    fItems.push_back(std::move(n));
  }
}

}  // namespace vm
