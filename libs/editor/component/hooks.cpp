// The component seams of a session's hook set.
#include <memory>

#include "editor/component/detach.h"
#include "editor/component/pass.h"
#include "editor/component/resolver.h"
#include "editor/session/session.h"

namespace pelm::editor::component {

// Counts the free instances found cyclic, not the separate loops. One cache serves all the checks
// of a call and is dropped with it.
uint64_t component_cycles(const session::Session& s) {
  const Resolver r(s.document, s.index, s.layout);
  DependencyCache cache;
  uint64_t n = 0;
  for (const FreeInstance& f : r.free_instances_with_masters())
    if (r.cyclic(f.instance, f.source, cache)) ++n;
  return n;
}

// Fills in the hook set it is given and returns the same pointer, which must not be null.
std::shared_ptr<session::Hooks> with_components(std::shared_ptr<session::Hooks> hooks) {
  hooks->component_pass = [](session::Session& s, session::StateMap& before, std::vector<session::Step>& steps,
                             bool record, bool fresh) { component_pass(s, before, steps, record, fresh); };
  hooks->component_cycles = [](const session::Session& s) { return component_cycles(s); };
  // The two enums use Free differently: the component's Free becomes the session's Instance, and
  // the component's Own becomes the session's Free.
  hooks->place_of = [](const session::SceneIndex& index, uint64_t node) {
    switch (place_of(index, node).kind) {
      case Place::Free: return session::Place::Instance;
      case Place::Inside: return session::Place::InInstance;
      case Place::Own: break;
    }
    return session::Place::Free;
  };
  // A resolver is built on each call, so it reads the session's document, index and layout as they
  // are then.
  hooks->master_of = [](const session::Session& s, const doc::Element& el) {
    return Resolver(s.document, s.index, s.layout).master_of(el);
  };
  // The hook takes the master first, but Resolver::would_cycle takes the parent first.
  hooks->would_cycle = [](const session::Session& s, uint64_t master, std::optional<uint64_t> parent) {
    return Resolver(s.document, s.index, s.layout).would_cycle(parent, master, true);
  };
  hooks->unlink_pasted = [](doc::Element& root) { unlink_pasted(root); };
  return hooks;
}

}  // namespace pelm::editor::component
