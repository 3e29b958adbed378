/*
 * Opens the simulator or the platform's USB bridge as a backend and wraps it in a Connection that
 * owns it. The Connection passes most calls straight on, but hands out a tracer around the
 * backend's bridge when tracing was asked for. On failure the result has no connection, only the
 * kind of problem and the backend's message.
 */
#include "platform/factory/BridgeFactory.h"

#include <iostream>

#include "link/TracingBridge.h"
#include "platform/factory/NativeBridge.h"
#include "sim/SimBackend.h"

namespace stelvane {

namespace {

class Connection final : public BridgeConnection {
 public:
  Connection(std::unique_ptr<IBridgeBackend> backend, IClock& clock, const BridgeRequest& request)
      : backend_(std::move(backend)) {
    if (request.trace) {
      // Uses the member, because the `backend` parameter has already been moved from and is null.
      tracer_ = std::make_unique<TracingBridge>(backend_->Bridge(), clock,
                                                request.traceOut ? *request.traceOut : std::cerr);
    }
  }

  IUsbBridge& Bridge() override {
    return tracer_ ? static_cast<IUsbBridge&>(*tracer_) : backend_->Bridge();
  }
  IHotPlugSource& HotPlug() override { return *backend_; }
  bool Simulated() const override { return backend_->Simulated(); }
  std::string Description() const override { return backend_->Description(); }
  std::string AccessProblem() override { return backend_->AccessProblem(); }
  BridgeDeviceFacts DeviceFacts(const std::string& path) const override { return backend_->DeviceFacts(path); }
  bool SystemNotifications() const override { return backend_->SystemNotifications(); }
  bool Finish(std::string& error) override {
    if (finished_) return true;
    // Set before the work, so a later call returns true and leaves `error` alone, whatever the
    // first call returned.
    finished_ = true;
    if (tracer_) tracer_->Flush();
    return backend_->Finish(error);
  }

 private:
  // Declared before the tracer, so it is destroyed after it: the tracer is built on this backend's
  // bridge.
  std::unique_ptr<IBridgeBackend> backend_;
  std::unique_ptr<TracingBridge> tracer_;
  bool finished_ = false;
};

}  // namespace

BridgeResult OpenBridge(const BridgeRequest& request, IClock& clock) {
  BridgeResult result;
  std::string error;
  std::unique_ptr<IBridgeBackend> backend;
  // Tests whether the text is set, not whether it is empty: an empty one still selects the
  // simulator.
  if (request.simulate) {
    backend = sim::MakeSimBackend(clock, *request.simulate, error);
    if (!backend) result.problem = BridgeProblem::BadRequest;
  } else {
    backend = MakeNativeBridge(clock, error);
    if (!backend) result.problem = BridgeProblem::Unavailable;
  }
  if (!backend) {
    result.message = error;
    return result;
  }
  result.connection = std::make_unique<Connection>(std::move(backend), clock, request);
  return result;
}

}  // namespace stelvane
