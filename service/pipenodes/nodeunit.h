#pragma once
// One-line registration of a command node of the pipe server. A node unit names its class and its
// place among the nodes at namespace scope, outside any namespace, in its .cpp:
//
//   VM_PIPE_NODE_UNIT(pipenodes_settings, vm::TVMKDSSettingsNode, 12)
//
// The unit's procedure registers with the unit initialiser at priority 55 (kNodeUnitPriority),
// after the connector's unit (45) has made the node registry, with its place as the order among
// equal priorities (the view generator's module unit holds place 4, see service/kerndale/modules.h);
// at ieInitialize it adds the class to the registry, at ieFinalize it takes it out again. The
// connector creates the nodes in registry order once the modules are loaded.
#include <cstdint>

#include "common/utils/initializer.h"
#include "service/connectors/pipeserver.h"
#include "service/kerndale/modules.h"

namespace vm::pipenodes_detail {

template <class T>
void NodeUnitStep(TInitializerEvent aEvent, TInitializerProc aSelf, int32_t aOrder) {
  switch (aEvent) {
    case TInitializerEvent::ieRegister:
      TUnitInitializer::Register(aSelf, kNodeUnitPriority, aOrder);
      break;
    case TInitializerEvent::ieInitialize:
      TPipeServerNode::Register<T>();
      break;
    case TInitializerEvent::ieFinalize:
      TPipeServerNode::Unregister<T>();
      break;
  }
}

}  // namespace vm::pipenodes_detail

#define VM_PIPE_NODE_UNIT(name, Cls, order)                                                      \
  namespace {                                                                                    \
  void PipeNodeUnitProc_##name(::vm::TInitializerEvent aEvent) {                                 \
    ::vm::pipenodes_detail::NodeUnitStep<Cls>(aEvent, &PipeNodeUnitProc_##name, order);          \
  }                                                                                              \
  }                                                                                              \
  VM_INITIALIZER_UNIT(name, PipeNodeUnitProc_##name)
