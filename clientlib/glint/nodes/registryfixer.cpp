// The registry fixer node (REGF): the problems the service found in the font registration (LIST)
// and a new scan (SCAN), both answered with the issue list (LRDY); a scan's answer comes after
// the scan.
#include "clientlib/glint/nodes/listreadynode.h"
#include "clientlib/glintapi/registryfixer.h"

namespace vm {

static_assert(std::is_same_v<TRegIssueListReadyCallback, TGlintListReadyNode::TListReadyCallback>);

class TGlintRegistryFixer final : public TGlintListReadyNode, public IGlintRegistryFixer {
  VM_CLASS(TGlintRegistryFixer, EVMKDSCommandNodeException)
  std::string_view LogTagName() const override { return "Nodes.RegistryFixer"; }
  GLINT_REFCOUNTING

  explicit TGlintRegistryFixer(TVMKDSCommandRouter& aRouter) : TGlintListReadyNode("REGF", aRouter) {}
  ~TGlintRegistryFixer() override {
    Detach();
    fRequests.Clear();
  }

  int32_t IRequestList(TRegIssueListReadyCallback aCallback, void* aUserData) override {
    return Request(kRegistryListCommand, aCallback, aUserData);
  }
  int32_t IReScanForIssues(TRegIssueListReadyCallback aCallback, void* aUserData) override {
    return Request(kRegistryScanCommand, aCallback, aUserData);
  }
};

}  // namespace vm

VM_GLINT_NODE_UNIT(glint_nodes_registryfixer, vm::TGlintRegistryFixer, vm::IGlintRegistryFixer,
                   vm::IID_IGlintRegistryFixer)
