#include "gateway/equipment/tap_line.h"

#include <utility>

namespace kestrani {

TapLine::TapLine(boost::asio::io_context& loop, const EquipmentParts& parts, TapInputEntry input)
    : loop_(loop), parts_(parts), input_(std::move(input)), who_("tap " + input_.name) {}

void TapLine::Start() {
  std::weak_ptr<TapLine> weak = shared_from_this();
  SerialLineInput::Handlers handlers;
  handlers.opened = [this, weak] {
    if (weak.expired()) return;
    NewSession();
    parts_.metrics.Inputs().LinkUp(input_.name, true, parts_.log);
  };
  handlers.bytes = [this, weak](std::string_view bytes, UnixMs nowMs) {
    if (!weak.expired()) OnBytes(bytes, nowMs);
  };
  handlers.gone = [this, weak] {
    if (weak.expired()) return;
    if (driver_) driver_->Stop();
    driver_.reset();
    parts_.metrics.Inputs().LinkUp(input_.name, false, parts_.log, "the line has gone");
  };
  line_ = std::make_shared<SerialLineInput>(loop_, who_, input_.device, input_.line, parts_.log,
                                            std::move(handlers));
  line_->Start();
}

void TapLine::NewSession() {
  if (driver_) driver_->Stop();
  std::weak_ptr<TapLine> weak = shared_from_this();
  driver_ = std::make_shared<TapDriver>(loop_, parts_, input_, who_,
                                        [weak](std::string bytes, bool hangUp) {
                                          const auto self = weak.lock();
                                          if (!self) return;
                                          self->line_->Write(std::move(bytes));
                                          if (hangUp) self->driver_.reset();
                                        });
}

void TapLine::OnBytes(std::string_view bytes, UnixMs nowMs) {
  if (!driver_) NewSession();
  // Keeps the session alive through its own step, which may end it.
  const std::shared_ptr<TapDriver> driver = driver_;
  driver->OnBytes(bytes, nowMs);
}

void TapLine::Stop() {
  if (driver_) driver_->Stop();
  driver_.reset();
  if (line_) line_->Stop();
}

}  // namespace kestrani
