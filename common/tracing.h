// The programs' traces (debug messages) are for whoever looks into a fault:
// at the pen's 200 packets a second they would fill the journal, so they
// are off unless asked for. Errors, warnings and information (the receiver
// found or lost, a calibration saved, a client refused) always reach the
// log.
//
// Asked for with Qt's logging rules, which win over this default:
//   QT_LOGGING_RULES="*.debug=true;qt.*.debug=false"  every trace but Qt's own
//   QT_LOGGING_RULES="skrib.mousedriver.strokes.debug=true"   one category
#pragma once

#include <QLoggingCategory>

namespace skrib {

// Called first in main, before anything logs. The device library's traces
// (PENKIT_TRACE) follow the rule for "penkit".
inline void keepTracesOffUnlessAsked()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    if (QLoggingCategory("penkit").isDebugEnabled())
        qputenv("PENKIT_TRACE", "1");
}

} // namespace skrib
