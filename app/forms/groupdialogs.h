#pragma once
// The dialogs of a virtual group: its name, description and icon for a new or an edited group,
// and the grid of the 30 group icons to choose from. A group's icon index n (0 to 29) is the shared
// icon 124 + n; an index past the last icon shows icon 124.
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <cstdint>
#include <functional>

#include "app/baseforms/modalform.h"
#include "app/baseforms/resources.h"
#include "common/tallowmere/groupmanager.h"

namespace vm::app {

inline constexpr int32_t kFirstGroupIcon = 124;
inline constexpr int32_t kLastGroupIcon = 153;
inline constexpr int32_t kGroupIconColumns = 6;
inline constexpr int32_t kGroupIconRows = 5;
// The shared icon that shows a group's icon index.
// Calls aRescale now and whenever aForm's window moves to another screen (its scale may differ).
void FollowScreenScale(QWidget& aForm, bool& aFollowing, const std::function<void()>& aRescale);
constexpr int32_t GroupIconImage(int32_t aIconIndex) {
  return aIconIndex < 0 || aIconIndex + kFirstGroupIcon > kLastGroupIcon ? kFirstGroupIcon : aIconIndex + kFirstGroupIcon;
}

class TSelectIconForm : public TModalForm {
  Q_OBJECT

 public:
  // aResources null: the program's resource module.
  explicit TSelectIconForm(QWidget* aParent = nullptr, const TResourceModule* aResources = nullptr);
  // Focuses and selects the cell of aIconIndex (row aIconIndex div 6, column aIconIndex mod 6).
  void SetIconIndex(int32_t aIconIndex);
  // The focused cell's row * 6 + column; 0 without a focused cell.
  int32_t GetIconIndex() const;

  QTableWidget* vstIcons;
  QPushButton* btnOK;
  QPushButton* btnCancel;

 protected:
  void showEvent(QShowEvent* aEvent) override;

 private:
  void LoadIcons();
  const TResourceModule* fResources;
  bool fFollowsScreen = false;
};

enum class TNewGroupFormStyle : uint8_t { fsNew = 0, fsEdit = 1 };

class TNewGroupForm : public TModalForm {
  Q_OBJECT

 public:
  TNewGroupForm(QWidget* aParent, TNewGroupFormStyle aStyle, const TResourceModule* aResources = nullptr);

  void FromGroupItem(const TGroupItem& aItem);
  // Name as typed (blanks kept), description and icon index into aItem.
  void ToGroupItem(TGroupItem& aItem) const;
  int32_t IconIndex() const { return fIconIndex; }
  // "Select...": the icon grid preset with the current icon; OK takes its choice.
  void SelectIcon();

  QLabel* lblGroupName;
  QLabel* lblDescription;
  QLabel* lblIcon;
  QLineEdit* edGroupName;
  QPlainTextEdit* mmoDescription;
  QLabel* imgIcon;
  QPushButton* btnSelect;
  QPushButton* btnOK;
  QPushButton* btnCancel;

 protected:
  void showEvent(QShowEvent* aEvent) override;

 private:
  void ShowIcon();
  void UpdateOK();

  const TResourceModule* fResources;
  int32_t fIconIndex = 0;
  bool fFollowsScreen = false;
};

}  // namespace vm::app
