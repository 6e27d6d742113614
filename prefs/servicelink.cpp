#include "servicelink.h"

namespace skrib::prefs {

MonitorLink::MonitorLink()
{
    using client::SkribMonitor;
    // These are signal-to-signal connections: arguments pass straight through with no slot in
    // between. A signal added to ServiceLink needs its own line here, or MonitorLink never emits
    // it.
    connect(&m_monitor, &SkribMonitor::monitorReady, this, &ServiceLink::monitorReady);
    connect(&m_monitor, &SkribMonitor::serviceLost, this, &ServiceLink::serviceLost);
    connect(&m_monitor, &SkribMonitor::statusUpdated, this, &ServiceLink::statusUpdated);
    connect(&m_monitor, &SkribMonitor::receiverConnected, this, &ServiceLink::receiverConnected);
    connect(&m_monitor, &SkribMonitor::receiverLocked, this, &ServiceLink::receiverLocked);
    connect(&m_monitor, &SkribMonitor::receiverSkribConnectionType, this, &ServiceLink::receiverSkribConnectionType);
    connect(&m_monitor, &SkribMonitor::batteryLevel, this, &ServiceLink::batteryLevel);
    connect(&m_monitor, &SkribMonitor::paletteVisible, this, &ServiceLink::paletteVisible);
    connect(&m_monitor, &SkribMonitor::scrapbookVisible, this, &ServiceLink::scrapbookVisible);
    connect(&m_monitor, &SkribMonitor::togglePalettePressed, this, &ServiceLink::togglePalettePressed);
    connect(&m_monitor, &SkribMonitor::hardwareInfoUpdated, this, &ServiceLink::hardwareInfoUpdated);
    connect(&m_monitor, &SkribMonitor::deviceInfoUpdated, this, &ServiceLink::deviceInfoUpdated);
    connect(&m_monitor, &SkribMonitor::powerDownModeUpdated, this, &ServiceLink::powerDownModeUpdated);
    connect(&m_monitor, &SkribMonitor::DRButton, this, &ServiceLink::DRButton);
    connect(&m_monitor, &SkribMonitor::WenboardButton, this, &ServiceLink::WenboardButton);
}

} // namespace skrib::prefs
