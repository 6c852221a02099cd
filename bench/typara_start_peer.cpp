// The peer of Typara's start benchmark: the least a program needs to show the service's fonts.
// It loads libglintcore.so from its own folder (TGlintraryLoader::SmartLoad), connects, asks the
// active view once the library reports ready, shows the view's fonts (its font data set) in a
// QTreeView and prints "peer: view shown"; then it ends (exit code 0), or at once with a line
// saying what failed (exit code 1).
#include <QApplication>
#include <QMetaObject>
#include <QStandardItemModel>
#include <QTreeView>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

#include "clientlib/glintapi/client.h"
#include "clientlib/glintapi/loader.h"
#include "clientlib/glintapi/viewgenerator.h"
#include "clientlib/tests/servicehost.h"
#include "service/db/virtualset.h"

using namespace vm;

namespace {

void Say(const std::string& aLine) {
  std::printf("peer: %s\n", aLine.c_str());
  std::fflush(stdout);
}

// Hands aWork to the main thread.
template <typename F>
void OnMain(F aWork) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(aWork), Qt::QueuedConnection);
}

class TPeer final : public glinttest::TGlintHostBase {
 public:
  explicit TPeer(QTreeView& aTree) : fTree(aTree) {}

  void IOnConnectFailed(int32_t aError) override {
    OnMain([aError] {
      Say("no connection (" + std::to_string(aError) + ")");
      QCoreApplication::exit(1);
    });
  }
  // Library thread: asks the view; its answer comes on another library thread.
  void IOnReadyToRock() override {
    if (!fClient->GetInterface(IID_IGlintViewGenerator, reinterpret_cast<void**>(&fViews)) || !fViews) {
      OnMain([] {
        Say("no view generator");
        QCoreApplication::exit(1);
      });
      return;
    }
    fViews->RequestActiveView(&TPeer::ViewReady, this);
  }

  IVMKDSClient* fClient = nullptr;
  IGlintViewGenerator* fViews = nullptr;

 private:
  static void ViewReady(void* aSelf, int32_t, const void* aSet1, const void*, const void*, int32_t aSize1, int32_t,
                        int32_t) {
    auto fonts = std::make_shared<TVirtualResultSet>();
    const bool read = aSet1 && fonts->DeSerialize(aSet1, aSize1);
    OnMain([self = static_cast<TPeer*>(aSelf), fonts, read] { self->Show(read ? fonts.get() : nullptr); });
  }

  void Show(TVirtualResultSet* aFonts) {
    if (!aFonts) {
      Say("the view did not read");
      QCoreApplication::exit(1);
      return;
    }
    auto* model = new QStandardItemModel(aFonts->GetNumRows(), aFonts->ColumnCount(), &fTree);
    for (int32_t c = 0; c < aFonts->ColumnCount(); ++c)
      model->setHeaderData(c, Qt::Horizontal, QString::fromStdString(aFonts->GetColumnName(c)));
    TDBRow* row = nullptr;
    for (int r = 0; aFonts->FetchRow(row); ++r)
      for (int32_t c = 0; c < row->GetFieldCount(); ++c)
        model->setItem(r, c, new QStandardItem(QString::fromStdString(row->GetFieldByIndex(c)->AsString())));
    fTree.setModel(model);
    fTree.show();
    QCoreApplication::processEvents();  // the first paint
    Say("view shown: " + std::to_string(aFonts->GetNumRows()) + " fonts");
    QCoreApplication::exit(0);
  }

  QTreeView& fTree;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (!TGlintraryLoader::SmartLoad()) {
    Say("the library did not load: " + TGlintraryLoader::LastError());
    return 1;
  }
  QTreeView tree;
  tree.setWindowTitle("Fonts");
  tree.resize(800, 600);
  TPeer peer(tree);
  const TGlintClientIdentRecord record = glinttest::HostRecord();
  int result = 1;
  if (TGlintraryLoader::GetClientInterface(&record, &peer, &peer.fClient) != kGlintClientCreated || !peer.fClient) {
    Say("the library made no client");
  } else if (const int32_t connect = peer.fClient->Connect(); connect != kGlintConnectOk) {
    Say("no connection (" + std::to_string(connect) + ")");
  } else {
    result = QApplication::exec();
  }
  if (peer.fViews) peer.fViews->Release();
  if (peer.fClient) {
    std::atomic<bool> stopped{false};
    peer.fClient->Disconnect(
        [](void* aStopped) {
          static_cast<std::atomic<bool>*>(aStopped)->store(true);
          OnMain([] {});  // wakes the loop below
        },
        &stopped);
    while (!stopped.load()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    peer.fClient->Release();
  }
  TGlintraryLoader::FinalizeLibrary();
  return result;
}
