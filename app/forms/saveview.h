#pragma once
// The dialog that asks for the name under which the current view (a saved font filter) is
// stored, for saving and for saving under a new name. It offers the names of the user's saved
// views, which it asks of a view list source when it is made; it proposes "View " + (count + 1) and
// asks before a name that exists is overwritten.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/baseforms/modalform.h"

namespace vm::app {

// What the form asks of the view generator: the display names of the saved views of a section,
// delivered once on the main thread, and the abort of a caller's pending requests (after which
// their answers reach nobody).
class IViewListSource {
 public:
  using TViewNamesReady = std::function<void(const std::vector<std::string>& aNames)>;
  virtual ~IViewListSource() = default;
  virtual void RequestViewList(uint8_t aSection, const void* aCaller, TViewNamesReady aReady) = 0;
  virtual void AbortRequests(const void* aCaller) = 0;
};

class TSaveViewForm : public TModalForm {
  Q_OBJECT

 public:
  // The section of the user's own saved views.
  static constexpr uint8_t kCustomViewSection = 2;

  explicit TSaveViewForm(IViewListSource& aViews, QWidget* aParent = nullptr);
  ~TSaveViewForm() override;

  // Save mode and save-as mode: shows the form modally; true when it closed with Save.
  bool Execute();
  bool ExecuteAs();
  // The name chosen, as typed.
  const std::string& ViewName() const { return fViewName; }

  QListWidget* lbViews;
  QLabel* lblName;
  QLabel* lblViews;  // names the list of the custom views saved before
  QLineEdit* edViewName;
  QPushButton* btnSave;
  QPushButton* btnCancel;
  QProgressBar* pbLoading;

 protected:
  // A move to a screen of another density takes the icon of that scale.
  void changeEvent(QEvent* aEvent) override;

 private:
  void ViewListReady(const std::vector<std::string>& aNames);
  void UpdateCaption();
  // The name typed: once the list has arrived, Save is enabled exactly while it is not blank.
  void edViewNameChange();
  // A click on a view takes its name; a double click saves under it.
  void lbViewsClick(QListWidgetItem* aItem);
  void lbViewsDblClick(QListWidgetItem* aItem);
  void btnSaveClick();

  IViewListSource& fViews;
  bool fSaveAs = false;
  bool fListArrived = false;  // until then the names to compare with are unknown: no Save
  std::string fViewName;
};

}  // namespace vm::app
