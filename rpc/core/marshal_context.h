#pragma once
// The reference bookkeeping that object references inside one outgoing
// message cause; it runs once the message is written and before it is sent.

#include <functional>
#include <vector>

namespace quiver {

class marshal_context_t {
 public:
  void add(std::function<void()> action) { actions_.push_back(std::move(action)); }
  // Runs the actions in order; an except_t from one is ignored. Any other
  // exception leaves, and the actions not yet run are dropped.
  void commit();
  std::size_t size() const { return actions_.size(); }

 private:
  std::vector<std::function<void()>> actions_;
};

}  // namespace quiver
