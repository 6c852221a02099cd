// The ignored-fonts node (IGNF): the fonts and files the service ignores (LIST) and taking items
// off that list (UNIG), both answered with the list (LRDY). The base gets the node name
// "registryfixer", as the registry fixer node does; the node id tells them apart.
#include "clientlib/glint/nodes/listreadynode.h"
#include "clientlib/glintapi/ignoredfonts.h"

namespace vm {

static_assert(std::is_same_v<TIgnoredFontsReadyCallback, TGlintListReadyNode::TListReadyCallback>);

class TGlintIgnoredFonts final : public TGlintListReadyNode, public IGlintIgnoredFonts {
  VM_CLASS(TGlintIgnoredFonts, EVMKDSCommandNodeException)
  std::string_view LogTagName() const override { return "Nodes.IgnoredFonts"; }
  GLINT_REFCOUNTING

  explicit TGlintIgnoredFonts(TVMKDSCommandRouter& aRouter) : TGlintListReadyNode("IGNF", aRouter) {}
  ~TGlintIgnoredFonts() override {
    Detach();
    fRequests.Clear();
  }

  int32_t IRequestList(TIgnoredFontsReadyCallback aCallback, void* aUserData) override {
    return Request(kIgnoredListCommand, aCallback, aUserData);
  }
  int32_t IUnIgnoreItems(TIgnoredFontsReadyCallback aCallback, void* aUserData, const void* aData,
                         int32_t aSize) override {
    return Request(kIgnoredUnIgnoreCommand, aCallback, aUserData, aData, aSize);
  }
};

}  // namespace vm

VM_GLINT_NODE_UNIT(glint_nodes_ignoredfonts, vm::TGlintIgnoredFonts, vm::IGlintIgnoredFonts,
                   vm::IID_IGlintIgnoredFonts)
