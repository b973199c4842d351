/*
 * Keeps a list of the system's monitors, rebuilt through the backend at construction, on a system
 * change and after a topology switch. Lookups by index or primary flag read that list, while
 * window placement and pointer confinement take only a handle from it and ask the backend for the
 * bounds of the moment. The newest object built is the one LumScreen() returns.
 */
#include "player/lum_screen.h"

namespace korvela {
namespace {

TLumScreen* theScreen = nullptr;

}  // namespace

TLumScreen* LumScreen() { return theScreen; }

TLumScreen::TLumScreen(std::unique_ptr<IScreenBackend> backend) : backend_(std::move(backend)) {
  ListMonitors();
  backend_->SetChangeHandler([this](TScreenChange change) { SystemChanged(change); });
  theScreen = this;
}

TLumScreen::~TLumScreen() {
  // A screen built later has already replaced this pointer, so it is cleared only while it still
  // names this object.
  if (theScreen == this) theScreen = nullptr;
  backend_->SetChangeHandler({});
}

// Destroys the old TLumMonitor objects, so a pointer from GetMonitor must not be kept across a
// relisting. Each number is the list's size before the insertion: 0 for the first monitor, 1 for
// the second, equal to its index.
void TLumScreen::ListMonitors() {
  monitors_.clear();
  for (const TMonitorData& data : backend_->EnumMonitors())
    monitors_.push_back(std::make_unique<TLumMonitor>(data, static_cast<int>(monitors_.size())));
}

void TLumScreen::SystemChanged(TScreenChange change) {
  // Relisting comes before the event so that its handler already sees the new monitors.
  ListMonitors();
  const std::function<void(TLumScreen&)>* event = nullptr;
  switch (change) {
    case TScreenChange::MonitorArrival: event = &OnMonitorArrival; break;
    case TScreenChange::MonitorChanged: event = &OnMonitorChanged; break;
    case TScreenChange::MonitorRemove: event = &OnMonitorRemove; break;
    case TScreenChange::DisplayChanged: event = &OnDisplayChanged; break;
  }
  if (event != nullptr && *event) (*event)(*this);
}

int TLumScreen::MonitorCount() const {
  return monitors_.empty() ? backend_->SystemMonitorCount() : static_cast<int>(monitors_.size());
}

std::vector<MonitorRect> TLumScreen::Monitors() const {
  std::vector<MonitorRect> list;
  for (const auto& m : monitors_) list.push_back({m->Left(), m->Top(), m->Width(), m->Height(), m->Primary()});
  return list;
}

int TLumScreen::PrimaryMonitorIndex() const {
  for (const auto& m : monitors_)
    if (m->Primary()) return m->MonitorNum();
  return -1;
}

int TLumScreen::SlaveryMonitorIndex() const {
  for (const auto& m : monitors_)
    if (!m->Primary()) return m->MonitorNum();
  return -1;
}

const TLumMonitor* TLumScreen::GetMonitor(int index) const {
  if (index < 0 || index >= static_cast<int>(monitors_.size())) return nullptr;
  return monitors_[static_cast<size_t>(index)].get();
}

int TLumScreen::SetMultiMonitor(int ScreenMode) {
  const int result = backend_->SetTopology(ScreenMode);
  // Runs whatever the result, so the list is also refreshed after a refused switch.
  ListMonitors();
  return result;
}

bool TLumScreen::PlaceOnMonitor(int index, const std::function<void(const TRect&)>& place) const {
  const TLumMonitor* monitor = GetMonitor(index);
  if (monitor == nullptr) return false;
  // The list may be older than the system's own: ask for the monitor as it is now.
  TRect bounds;
  if (!backend_->CurrentBounds(monitor->Handle(), bounds)) return false;
  place(bounds);
  return true;
}

void TLumScreen::ConfineCursorToPrimary() {
  // Without a primary monitor the index is -1, which GetMonitor turns into null.
  const TLumMonitor* primary = GetMonitor(PrimaryMonitorIndex());
  if (primary == nullptr) return;
  TRect bounds;
  if (backend_->CurrentBounds(primary->Handle(), bounds)) backend_->ConfineCursor(bounds);
}

void TLumScreen::ReleaseCursor() { backend_->ReleaseCursor(); }

}  // namespace korvela
